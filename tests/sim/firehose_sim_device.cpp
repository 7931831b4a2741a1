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
constexpr int kIdleFlushMs = 10;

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
  storage_.Finish();  // the files and the digest stay until the last block is written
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
  if (!lateDone_ && commandCount_ > 0 && commandCount_ == config_.faults.lateAnswerTo) {
    lateDone_ = true;
    link.Pause(config_.faults.lateAnswerMs);
  }
  // One answer goes out in one write: the tool ends an answer at a pause, and this
  // thread may not be scheduled again for a while on a loaded machine. Only the split
  // fault pauses inside an answer.
  std::string answer;
  for (size_t i = 0; i < documents.size(); ++i) {
    const std::string& document = documents[i];
    if (i > 0 && config_.faults.textBetweenDocuments) answer += "\nnoise between documents\n";
    const bool target = config_.faults.splitClosing ? closing_ && i + 1 == documents.size() : true;
    if (!splitDone_ && target && commandCount_ > 0 && commandCount_ == config_.faults.splitAnswerOf) {
      splitDone_ = true;
      const size_t half = document.size() / 2;
      answer.append(document, 0, half);
      Send(link, answer.data(), answer.size());
      link.Pause(config_.faults.splitPauseMs);
      answer.assign(document, half);
    } else {
      answer += document;
    }
  }
  Send(link, answer.data(), answer.size());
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

bool FirehoseSimDevice::Serve(SimLink& link) {
  power_ = PowerState::kOn;
  configured_ = projectPassed_ = receivingData_ = false;
  pending_.clear();
  Start(link);
  std::vector<uint8_t> buffer(kStreamChunk);
  for (;;) {
    size_t got = 0;
    // Data held back for a full block goes to storage once the host pauses, as a
    // phone's would, not only when the command's last byte arrives.
    const int idleMs = storage_.Gathering() ? kIdleFlushMs : -1;
    const LinkStatus status = link.ReadSome(buffer.data(), buffer.size(), &got, idleMs);
    if (status == LinkStatus::kTimedOut) {
      storage_.Flush();
      continue;
    }
    if (status != LinkStatus::kOk) {
      storage_.Finish();  // what arrived before the link went is on the storage
      return false;
    }
    Consume(buffer.data(), got, link);
    if (power_ == PowerState::kReset) {
      link.HangUp();  // the phone reboots: its port goes away
      return false;
    }
    if (power_ == PowerState::kToEdl) return true;
  }
}

void FirehoseSimDevice::Consume(const uint8_t* data, size_t size, SimLink& link) {
  size_t used = 0;
  while (used < size) {
    if (receivingData_) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(data_.left, size - used));
      storage_.Append(data + used, take);
      data_.left -= take;
      used += take;
      if (data_.left == 0) FinishProgram(link);
      continue;
    }
    pending_.append(reinterpret_cast<const char*>(data + used), size - used);
    used = size;
    for (size_t end; !receivingData_ && power_ == PowerState::kOn &&
                     (end = pending_.find(kEndTag)) != std::string::npos;) {
      // A document ends with its root element. A declaration that starts before that end
      // begins the next document: what came before it was cut off and is refused alone.
      const size_t first = pending_.find(kDeclaration);
      if (first != 0 && first != std::string::npos && first < end) {
        pending_.erase(0, first);  // text between documents
        continue;
      }
      const size_t next = pending_.find(kDeclaration, 1);
      if (next != std::string::npos && next < end) {
        pending_.erase(0, next);
        {
          std::lock_guard<std::mutex> lock(recordLock_);
          record_.refused.push_back("cut-off document");
        }
        SendAnswer({"ERROR: XML not formed correctly"}, false, link);
        continue;
      }
      const std::string document = pending_.substr(0, end + std::strlen(kEndTag));
      size_t after = end + std::strlen(kEndTag);
      // The printer's line end after the document belongs to the command, not to any data.
      if (after < pending_.size() && pending_[after] == '\n') ++after;
      pending_.erase(0, after);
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
    Configure(element, nak, link);
  } else if (name == "getstorageinfo") {
    SendAnswer(StorageInfoLines(), !nak, link);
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
    projectPassed_ = ok;
    update([ok](FirehoseSimRecord& r) { r.projectVerified = ok; });
    SendAnswer({}, ok, link);
  } else if ((name == "program" || name == "read" || name == "erase" || name == "patch") &&
             !DataCommandsOpen(link)) {
    return;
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
    storage_.Finish();  // an earlier program cut short may still be feeding its digest
    if (data_.digest) EVP_MD_CTX_free(data_.digest);
    data_ = DataState{size,
                      Attribute(element, "Sha256Verify") == "1", EVP_MD_CTX_new()};
    EVP_DigestInit_ex(data_.digest, EVP_sha256(), nullptr);
    storage_.Begin(lunFds_[lunIndex], offset, data_.reportDigest ? data_.digest : nullptr);
    receivingData_ = true;
    SendAnswer({}, true, link);
  } else if (name == "erase" && !nak) {
    EraseRange(element, link);
  } else if (name == "patch" && !nak) {
    ApplyPatch(element, link);
  } else if (name == "setbootablestoragedrive") {
    const std::string value = Attribute(element, "value");
    const bool known = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos &&
                       std::strtoul(value.c_str(), nullptr, 10) < config_.luns.size();
    if (!nak && known)
      update([&](FirehoseSimRecord& r) { r.bootableLun = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)); });
    SendAnswer(known ? std::vector<std::string>{} : std::vector<std::string>{"ERROR: No such LUN"}, !nak && known, link);
  } else if (name == "erase" || name == "patch" || name == "nop") {
    update([&](FirehoseSimRecord& r) {
      if (name == "erase") ++r.eraseCount;  // refused with a NAK
      if (name == "patch") ++r.patchCount;  // refused with a NAK
    });
    SendAnswer({}, !nak, link);
  } else if (name == "power") {
    const std::string mode = Attribute(element, "value");
    update([&mode](FirehoseSimRecord& r) { r.powerMode = mode; });
    if (mode == "reset") power_ = PowerState::kReset;
    if (mode == "reset_to_edl") power_ = PowerState::kToEdl;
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
  storage_.Finish();
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(data_.digest, digest, &size);
  if (config_.faults.wrongDigest) digest[0] ^= 0xFF;
  std::vector<std::string> logs;
  if (data_.reportDigest) logs.push_back("INFO: Sha256Hash: " + Hex(digest, size));
  closing_ = true;
  SendAnswer(logs, true, link);
  closing_ = false;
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
    if (link.Write(chunk.data(), take) != LinkStatus::kOk) return;
    done += take;
  }
  closing_ = true;
  SendDocuments({ResponseDocument(true)}, link);
  closing_ = false;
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
  const bool fits = size >= 8 || value >> (8 * size) == 0;
  if (!valueOk || !fits || sector < 0 || size == 0 || size > 8 || offset + size > lunBytes) {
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
    // A number, or the disk's sector count less a number ("NUM_DISK_SECTORS-5.").
    static const std::string kDisk = "NUM_DISK_SECTORS-";
    std::string digits = text.rfind(kDisk, 0) == 0 ? text.substr(kDisk.size()) : text;
    if (!digits.empty() && digits.back() == '.') digits.pop_back();
    if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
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

bool FirehoseSimDevice::DataCommandsOpen(SimLink& link) {
  if (configured_ && (projectPassed_ || !config_.requireProjectCheck)) return true;
  SendAnswer({configured_ ? "ERROR: Project not verified" : "ERROR: Not configured"}, false, link);
  return false;
}

void FirehoseSimDevice::Configure(const tinyxml2::XMLElement* element, bool nak, SimLink& link) {
  const std::string asked = Attribute(element, "MaxPayloadSizeToTargetInBytes");
  const bool number = !asked.empty() && asked.size() < 10 && asked.find_first_not_of("0123456789") == std::string::npos;
  const long long size = number ? std::strtoll(asked.c_str(), nullptr, 10) : -1;
  const bool sizeOk = size >= config_.minPayloadSupported && size <= config_.maxPayloadSupported;
  if (nak || !sizeOk || Attribute(element, "MemoryName") != config_.memoryName) {
    std::vector<std::pair<std::string, std::string>> offer = {{"MemoryName", config_.memoryName}};
    if (config_.offerPayloadInNak)
      offer.emplace_back("MaxPayloadSizeToTargetInBytesSupported", std::to_string(config_.maxPayloadSupported));
    SendDocuments({Document("response", "NAK", offer)}, link);
    return;
  }
  configured_ = true;
  {
    std::lock_guard<std::mutex> lock(recordLock_);
    record_.payloadSize = static_cast<int32_t>(size);
  }
  SendDocuments({Document("response", "ACK", {{"MemoryName", config_.memoryName},
                                              {"MaxPayloadSizeToTargetInBytes", asked}})},
                link);
}

// Every storage key, described from the LUNs the phone was given.
std::vector<std::string> FirehoseSimDevice::StorageInfoLines() const {
  if (!config_.storageInfoLines.empty()) return config_.storageInfoLines;
  const auto hex = [](uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
  };
  uint64_t capacity = 0;
  for (const SimLun& lun : config_.luns) capacity += lun.sectorCount * lun.sectorSize / 512;
  const uint64_t mask = config_.luns.size() >= 64 ? ~0ull : (1ull << config_.luns.size()) - 1;
  return {"INFO: Device Total Physical Partitions: " + hex(config_.luns.size()),
          "INFO: Device Manufacturer ID: 0x1ad",
          "INFO: Device Serial Number: 0x" + std::string("12345678"),
          "INFO: UFS Total Active LU: " + hex(config_.luns.size()),
          "INFO: UFS Boot Partition Enabled: 0x1",
          "INFO: UFS Raw Device Capacity: = " + hex(capacity),
          "INFO: UFS LUN Enable Bitmask: " + hex(mask),
          "INFO: UFS Inquiry Command Output: SKhynix  HN8T05BZGKX015 A044"};
}
