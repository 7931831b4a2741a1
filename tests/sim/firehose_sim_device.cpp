#include "sim/firehose_sim_device.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
constexpr const char* kEndTag = "</data>";
constexpr size_t kStreamChunk = 1024 * 1024;

std::string Document(const char* element, const std::string& value,
                     const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  std::string text = std::string(kDeclaration) + "\n<data>\n<" + element + " value=\"" + value + "\"";
  for (const auto& [name, attr] : extra) text += " " + name + "=\"" + attr + "\"";
  return text + " /></data>";
}

void Send(SimLink& link, const void* data, size_t size) {
  link.Write(static_cast<const uint8_t*>(data), size);
}

std::string LogDocument(const std::string& value) { return Document("log", value); }
std::string ResponseDocument(bool ack) { return Document("response", ack ? "ACK" : "NAK"); }

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

std::string Sha256Hex(const std::string& message) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(message.data(), message.size(), digest, &size, EVP_sha256(), nullptr);
  return Hex(digest, size);
}

std::string Attribute(const tinyxml2::XMLElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value ? value : "";
}
}  // namespace

FirehoseSimDevice::FirehoseSimDevice(FirehoseSimConfig config) : config_(std::move(config)) {
  for (size_t i = 0; i < config_.luns.size(); ++i) lunFds_.push_back(OpenLun(i));
}

FirehoseSimDevice::~FirehoseSimDevice() {
  for (int fd : lunFds_) {
    if (fd >= 0) close(fd);
  }
  if (data_.digest) EVP_MD_CTX_free(data_.digest);
}

int FirehoseSimDevice::OpenLun(size_t index) {
  const SimLun& lun = config_.luns[index];
  const int fd = open(lun.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // Sparse: only written sectors take disk space.
    if (ftruncate(fd, static_cast<off_t>(lun.sectorSize * lun.sectorCount)) != 0) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

int64_t FirehoseSimDevice::EvaluateSectors(const std::string& text, uint64_t sectors) {
  static const std::string kDisk = "NUM_DISK_SECTORS";
  if (text.rfind(kDisk, 0) == 0) {
    const std::string rest = text.substr(kDisk.size());
    if (rest.empty() || rest == ".") return static_cast<int64_t>(sectors);
    const int64_t delta = std::strtoll(rest.c_str() + 1, nullptr, 10);
    return rest[0] == '-' ? static_cast<int64_t>(sectors) - delta
                          : static_cast<int64_t>(sectors) + delta;
  }
  return std::strtoll(text.c_str(), nullptr, 10);
}

FirehoseSimRecord FirehoseSimDevice::Record() const {
  std::lock_guard<std::mutex> lock(recordLock_);
  return record_;
}

void FirehoseSimDevice::Start(SimLink& link) {
  if (!config_.sendStartupLog) return;
  std::vector<std::string> logs = {
      LogDocument("INFO: Binary build date: " + config_.buildDate),
      LogDocument("INFO: Chip serial num: " + config_.chipSerialDecimal + " (0x" +
                  [this] {
                    std::ostringstream hex;
                    hex << std::hex << std::strtoull(config_.chipSerialDecimal.c_str(), nullptr, 10);
                    return hex.str();
                  }() + ")"),
      LogDocument("INFO: Supported Functions (" + std::to_string(config_.supportedFunctions.size()) +
                  "):")};
  for (const std::string& word : config_.supportedFunctions) logs.push_back(LogDocument("INFO: " + word));
  logs.push_back(LogDocument("INFO: End of supported functions " +
                             std::to_string(config_.supportedFunctions.size())));
  SendDocuments(logs, link);
}

void FirehoseSimDevice::SendDocuments(const std::vector<std::string>& documents, SimLink& link) {
  if (config_.faults.silent) return;
  if (config_.faults.delayMs > 0) link.Pause(config_.faults.delayMs);
  for (size_t i = 0; i < documents.size(); ++i) {
    const std::string& document = documents[i];
    if (i > 0 && config_.faults.textBetweenDocuments) {
      static const char kNoise[] = "\nnoise between documents\n";
      Send(link, kNoise, sizeof kNoise - 1);
    }
    if (!splitDone_ && commandCount_ > 0 && commandCount_ == config_.faults.splitAnswerOf) {
      splitDone_ = true;
      const size_t half = document.size() / 2;
      Send(link, document.data(), half);
      link.Pause(config_.faults.splitPauseMs);
      Send(link, document.data() + half, document.size() - half);
    } else {
      Send(link, document.data(), document.size());
    }
  }
}

void FirehoseSimDevice::SendAnswer(const std::vector<std::string>& logs, bool ack,
                                   SimLink& link) {
  std::vector<std::string> documents;
  for (const std::string& line : logs) documents.push_back(LogDocument(line));
  documents.push_back(ResponseDocument(ack));
  SendDocuments(documents, link);
}

bool FirehoseSimDevice::NextCommandNaks() {
  return ++commandCount_ == config_.faults.nakOnCommand;
}

void FirehoseSimDevice::Serve(SimLink& link) {
  Start(link);
  std::vector<uint8_t> buffer(kStreamChunk);
  for (;;) {
    size_t got = 0;
    const LinkStatus status = link.ReadSome(buffer.data(), buffer.size(), &got, -1);
    if (status == LinkStatus::kTimedOut) continue;
    if (status != LinkStatus::kOk) return;
    Consume(buffer.data(), got, link);
  }
}

void FirehoseSimDevice::Consume(const uint8_t* data, size_t size, SimLink& link) {
  size_t used = 0;
  while (used < size) {
    if (receivingData_) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(data_.left, size - used));
      const int fd = lunFds_[static_cast<size_t>(data_.lun)];
      [[maybe_unused]] const ssize_t written =
          pwrite(fd, data + used, take, static_cast<off_t>(data_.offset));
      if (data_.reportDigest) EVP_DigestUpdate(data_.digest, data + used, take);
      data_.offset += take;
      data_.left -= take;
      used += take;
      if (data_.left == 0) FinishProgram(link);
      continue;
    }
    pending_.append(reinterpret_cast<const char*>(data + used), size - used);
    used = size;
    for (size_t end; !receivingData_ && (end = pending_.find(kEndTag)) != std::string::npos;) {
      const std::string document = pending_.substr(0, end + std::strlen(kEndTag));
      // The line end after the document belongs to the command, not to any data.
      pending_.erase(0, std::min(pending_.find_first_not_of(" \r\n", end + std::strlen(kEndTag)),
                                 pending_.size()));
      HandleCommand(document, link);
    }
    if (receivingData_ && !pending_.empty()) {
      // Raw data that came right behind the command.
      const std::string rest = std::move(pending_);
      pending_.clear();
      Consume(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), link);
    }
  }
}

void FirehoseSimDevice::HandleCommand(const std::string& document, SimLink& link) {
  tinyxml2::XMLDocument xml;
  const size_t start = document.find(kDeclaration);
  const std::string text = start == std::string::npos ? document : document.substr(start);
  const tinyxml2::XMLElement* element = nullptr;
  if (xml.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS && xml.FirstChildElement("data"))
    element = xml.FirstChildElement("data")->FirstChildElement();
  const std::string name = element ? element->Name() : "";
  {
    std::lock_guard<std::mutex> lock(recordLock_);
    record_.commands.push_back(text);
    record_.elements.push_back(name);
  }
  const bool nak = NextCommandNaks();
  if (!element) {
    SendAnswer({"ERROR: XML not formed correctly"}, false, link);
    return;
  }
  auto update = [this](auto change) {
    std::lock_guard<std::mutex> lock(recordLock_);
    change(record_);
  };
  if (name == "configure") {
    const long long asked = std::strtoll(Attribute(element, "MaxPayloadSizeToTargetInBytes").c_str(), nullptr, 10);
    if (nak || asked > config_.maxPayloadSupported) {
      std::vector<std::pair<std::string, std::string>> offer = {{"MemoryName", config_.memoryName}};
      if (config_.offerPayloadInNak)
        offer.emplace_back("MaxPayloadSizeToTargetInBytesSupported", std::to_string(config_.maxPayloadSupported));
      SendDocuments({Document("response", "NAK", offer)}, link);
      return;
    }
    update([asked](FirehoseSimRecord& r) { r.payloadSize = static_cast<int32_t>(asked); });
    SendDocuments({Document("response", "ACK", {{"MemoryName", config_.memoryName},
                                                {"MaxPayloadSizeToTargetInBytes", std::to_string(asked)}})},
                  link);
  } else if (name == "getstorageinfo") {
    SendAnswer(config_.storageInfoLines, !nak, link);
  } else if (name == "checkzvfeature") {
    std::vector<std::string> logs;
    for (const std::string& feature : config_.zvFeatures) logs.push_back("INFO: " + feature);
    SendAnswer(logs, !nak, link);
  } else if (name == "zvprojectverify") {
    const std::string serialHex = [this] {
      std::ostringstream hex;
      hex << std::hex << std::strtoull(config_.chipSerialDecimal.c_str(), nullptr, 10);
      return hex.str();
    }();
    const std::string expected = Sha256Hex(Attribute(element, "token1") + config_.projectCode +
                                           serialHex + Attribute(element, "token3"));
    const bool ok = !nak && expected == Attribute(element, "token2");
    update([ok](FirehoseSimRecord& r) { r.projectVerified = ok; });
    SendAnswer({}, ok, link);
  } else if (name == "program" || name == "read") {
    const size_t lunIndex = static_cast<size_t>(std::strtoul(Attribute(element, "physical_partition_number").c_str(), nullptr, 10));
    if (lunIndex >= lunFds_.size() || lunFds_[lunIndex] < 0) {
      SendAnswer({"ERROR: Invalid physical partition"}, false, link);
      return;
    }
    const SimLun& lun = config_.luns[lunIndex];
    const uint64_t sectorSize = std::strtoull(Attribute(element, "SECTOR_SIZE_IN_BYTES").c_str(), nullptr, 10);
    const int64_t count = EvaluateSectors(Attribute(element, "num_partition_sectors"), lun.sectorCount);
    const int64_t first = EvaluateSectors(Attribute(element, "start_sector"), lun.sectorCount);
    const bool inside = sectorSize == lun.sectorSize && count >= 0 && first >= 0 &&
                        static_cast<uint64_t>(first + count) <= lun.sectorCount;
    if (nak || !inside) {
      SendAnswer({"ERROR: Failed to start the transfer"}, false, link);
      return;
    }
    const uint64_t offset = static_cast<uint64_t>(first) * sectorSize;
    const uint64_t size = static_cast<uint64_t>(count) * sectorSize;
    if (name == "read") {
      update([](FirehoseSimRecord& r) { ++r.readCount; });
      StreamRead(static_cast<int>(lunIndex), offset, size, link);
      return;
    }
    update([](FirehoseSimRecord& r) { ++r.programCount; });
    if (size == 0) {
      SendDocuments({ResponseDocument(true), ResponseDocument(true)}, link);
      return;
    }
    if (data_.digest) EVP_MD_CTX_free(data_.digest);
    data_ = DataState{static_cast<int>(lunIndex), offset, size,
                      Attribute(element, "Sha256Verify") == "1", EVP_MD_CTX_new()};
    EVP_DigestInit_ex(data_.digest, EVP_sha256(), nullptr);
    receivingData_ = true;
    SendAnswer({}, true, link);
  } else if (name == "erase" && !nak) {
    EraseRange(element, link);
  } else if (name == "patch" && !nak) {
    ApplyPatch(element, link);
  } else if (name == "erase" || name == "patch" || name == "setbootablestoragedrive" || name == "nop") {
    update([&](FirehoseSimRecord& r) {
      if (name == "erase") ++r.eraseCount;  // refused with a NAK
      if (name == "patch") ++r.patchCount;  // refused with a NAK
      if (name == "setbootablestoragedrive")
        r.bootableLun = static_cast<int32_t>(std::strtol(Attribute(element, "value").c_str(), nullptr, 10));
    });
    SendAnswer({}, !nak, link);
  } else if (name == "power") {
    const std::string mode = Attribute(element, "value");
    update([&mode](FirehoseSimRecord& r) { r.powerMode = mode; });
  } else {
    SendAnswer({"ERROR: Unknown command"}, false, link);
  }
}

int FirehoseSimDevice::LunOf(const tinyxml2::XMLElement* element) const {
  const size_t lunIndex = static_cast<size_t>(
      std::strtoul(Attribute(element, "physical_partition_number").c_str(), nullptr, 10));
  return lunIndex < lunFds_.size() && lunFds_[lunIndex] >= 0 ? static_cast<int>(lunIndex) : -1;
}

void FirehoseSimDevice::EraseRange(const tinyxml2::XMLElement* element, SimLink& link) {
  const int lunIndex = LunOf(element);
  if (lunIndex < 0) {
    SendAnswer({"ERROR: Invalid physical partition"}, false, link);
    return;
  }
  const SimLun& lun = config_.luns[static_cast<size_t>(lunIndex)];
  const int64_t first = EvaluateSectors(Attribute(element, "start_sector"), lun.sectorCount);
  const int64_t count = EvaluateSectors(Attribute(element, "num_partition_sectors"), lun.sectorCount);
  if (first < 0 || count < 0 || static_cast<uint64_t>(first + count) > lun.sectorCount) {
    SendAnswer({"ERROR: Erase beyond the disk"}, false, link);
    return;
  }
  // Erased sectors read back as zeros and take no disk space.
  fallocate(lunFds_[static_cast<size_t>(lunIndex)], FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
            static_cast<off_t>(first * lun.sectorSize), static_cast<off_t>(count * lun.sectorSize));
  {
    std::lock_guard<std::mutex> lock(recordLock_);
    ++record_.eraseCount;
  }
  SendAnswer({}, true, link);
}

void FirehoseSimDevice::FinishProgram(SimLink& link) {
  receivingData_ = false;
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(data_.digest, digest, &size);
  if (config_.faults.wrongDigest) digest[0] ^= 0xFF;
  std::vector<std::string> logs;
  if (data_.reportDigest) logs.push_back("INFO: Sha256Hash: " + Hex(digest, size));
  SendAnswer(logs, true, link);
}

void FirehoseSimDevice::StreamRead(int lun, uint64_t offset, uint64_t size, SimLink& link) {
  SendDocuments({ResponseDocument(true)}, link);
  if (config_.faults.silent) return;
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(size, kStreamChunk)));
  for (uint64_t done = 0; done < size;) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - done));
    if (pread(lunFds_[static_cast<size_t>(lun)], chunk.data(), take, static_cast<off_t>(offset + done)) !=
        static_cast<ssize_t>(take)) {
      std::fill(chunk.begin(), chunk.end(), 0);
    }
    Send(link, chunk.data(), take);
    done += take;
  }
  SendDocuments({ResponseDocument(true)}, link);
}

// A patch of the phone's own storage (file name "DISK") writes its value, little-endian,
// into the LUN; a patch of a host file is acknowledged and changes nothing, as a device
// programmer does. Values are numbers, "NUM_DISK_SECTORS-n." or "CRC32(sector,bytes)".
void FirehoseSimDevice::ApplyPatch(const tinyxml2::XMLElement* element, SimLink& link) {
  {
    std::lock_guard<std::mutex> lock(recordLock_);
    ++record_.patchCount;
  }
  if (Attribute(element, "filename") != "DISK") {
    SendAnswer({}, true, link);
    return;
  }
  const int lunIndex = LunOf(element);
  if (lunIndex < 0) {
    SendAnswer({"ERROR: Invalid physical partition"}, false, link);
    return;
  }
  const SimLun& lun = config_.luns[static_cast<size_t>(lunIndex)];
  const int fd = lunFds_[static_cast<size_t>(lunIndex)];
  const uint64_t lunBytes = lun.sectorSize * lun.sectorCount;
  const int64_t sector = EvaluateSectors(Attribute(element, "start_sector"), lun.sectorCount);
  const uint64_t offset = static_cast<uint64_t>(sector) * lun.sectorSize +
                          std::strtoull(Attribute(element, "byte_offset").c_str(), nullptr, 10);
  const uint64_t size = std::strtoull(Attribute(element, "size_in_bytes").c_str(), nullptr, 10);
  uint64_t value = 0;
  const bool valueOk = PatchValue(Attribute(element, "value"), fd, lun, &value);
  if (!valueOk || sector < 0 || size == 0 || size > 8 || offset + size > lunBytes) {
    SendAnswer({"ERROR: Invalid patch"}, false, link);
    return;
  }
  uint8_t bytes[8];
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  const bool written = pwrite(fd, bytes, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  SendAnswer({}, written, link);
}

bool FirehoseSimDevice::PatchValue(const std::string& text, int fd, const SimLun& lun, uint64_t* value) {
  static const std::string kCrc = "CRC32(";
  if (text.rfind(kCrc, 0) != 0) {
    const int64_t number = EvaluateSectors(text, lun.sectorCount);
    *value = static_cast<uint64_t>(number);
    return number >= 0;
  }
  const size_t comma = text.find(',');
  const size_t close = text.find(')');
  if (comma == std::string::npos || close == std::string::npos || close < comma) return false;
  const int64_t sector = EvaluateSectors(text.substr(kCrc.size(), comma - kCrc.size()), lun.sectorCount);
  const uint64_t length = std::strtoull(text.substr(comma + 1, close - comma - 1).c_str(), nullptr, 10);
  const uint64_t offset = static_cast<uint64_t>(sector) * lun.sectorSize;
  if (sector < 0 || offset + length > lun.sectorSize * lun.sectorCount) return false;
  std::vector<uint8_t> data(length);
  if (pread(fd, data.data(), length, static_cast<off_t>(offset)) != static_cast<ssize_t>(length)) return false;
  *value = Crc32(data.data(), data.size());
  return true;
}

// The CRC-32 of GPT headers and partition arrays (reflected 0xEDB88320).
uint32_t FirehoseSimDevice::Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}
