#include "sim/firehose_sim_device.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>
#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>

#include "sim/sim_disk_range.h"

namespace {
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
constexpr size_t kStreamChunk = 1024 * 1024;
constexpr int kIdleFlushMs = 10;
constexpr int kResetMs = 100;  // from the answer to a power command to the port going away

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
std::string ResponseDocument(bool ack, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  return Document("response", ack ? "ACK" : "NAK", extra);
}
// A programmer marks the answers around raw data: the one after which its data come (or
// it takes the host's), and the one after the last byte.
const std::vector<std::pair<std::string, std::string>> kRawOpens = {{"rawmode", "true"}};
const std::vector<std::pair<std::string, std::string>> kRawCloses = {{"rawmode", "false"}};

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

// A number as the programmer reads one: decimal digits only, no sign, blank or trailing
// text, and a value that fits 64 bits (up to 18446744073709551615, so that every range
// check meets the largest numbers); a rawprogram file may end a sector number with a dot.
// Empty when it is none.
std::optional<uint64_t> Decimal(const std::string& text, bool dotAllowed = false) {
  const std::string digits = dotAllowed && !text.empty() && text.back() == '.' ? text.substr(0, text.size() - 1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  uint64_t value = 0;
  for (const char digit : digits) {
    if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, digit - '0', &value))
      return std::nullopt;
  }
  return value;
}

// Where the document at the start of `text` ends: right after its root element, which
// follows the declaration; npos while it has not all come.
size_t DocumentEnd(const std::string& text) {
  size_t at = 0;
  if (text.rfind("<?", 0) == 0) {
    at = text.find("?>");
    if (at == std::string::npos) return at;
    at += 2;
  }
  at = text.find('<', at);
  if (at == std::string::npos) return at;
  const size_t nameEnd = text.find_first_of(" \t\r\n/>", at + 1);
  const size_t tagEnd = nameEnd == std::string::npos ? nameEnd : text.find('>', nameEnd);
  if (tagEnd == std::string::npos) return tagEnd;
  if (text[tagEnd - 1] == '/') return tagEnd + 1;
  const std::string endTag = "</" + text.substr(at + 1, nameEnd - at - 1) + ">";
  const size_t close = text.find(endTag, tagEnd);
  return close == std::string::npos ? close : close + endTag.size();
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
  // A LUN whose bytes do not fit a file offset is one the phone lacks: every offset into
  // the others fits.
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(lun.sectorCount, lun.sectorSize, &bytes) ||
      bytes > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
    return -1;
  const int fd = open(lun.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // Sparse: only written sectors take disk space.
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

int64_t FirehoseSimDevice::EvaluateSectors(const std::string& text, uint64_t sectors) {
  static const std::string kDisk = "NUM_DISK_SECTORS";
  if (text.rfind(kDisk, 0) != 0) {
    const std::optional<uint64_t> number = Decimal(text, true);
    return number ? static_cast<int64_t>(*number) : -1;
  }
  const std::string rest = text.substr(kDisk.size());
  if (rest.empty() || rest == ".") return static_cast<int64_t>(sectors);
  const std::optional<uint64_t> delta = Decimal(rest.substr(1), true);
  if (!delta || (rest[0] != '-' && rest[0] != '+')) return -1;
  // Exact: a result that does not fit is no sector of any disk.
  int64_t result = 0;
  const bool overflow = rest[0] == '-' ? __builtin_sub_overflow(sectors, *delta, &result)
                                       : __builtin_add_overflow(sectors, *delta, &result);
  return overflow ? -1 : result;
}

FirehoseSimRecord FirehoseSimDevice::Record() const {
  std::lock_guard<std::mutex> lock(recordLock_);
  return record_;
}

void FirehoseSimDevice::Start(SimLink& link) {
  if (config_.bootDelayMs > 0) link.Pause(config_.bootDelayMs);
  if (!config_.sendStartupLog) return;
  std::vector<std::string> logs = {
      LogDocument("INFO: Binary build date: " + config_.buildDate),
      LogDocument("INFO: Chip serial num: " + config_.chipSerialDecimal + " (0x" + ChipSerialHex() + ")"),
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
    // The fault cuts the response, which ends every answer, of the first or the closing answer.
    const bool target = (!config_.faults.splitClosing || closing_) && i + 1 == documents.size();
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

void FirehoseSimDevice::SendAnswer(const std::vector<std::string>& logs, bool ack, SimLink& link,
                                   const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> documents;
  for (const std::string& line : logs) documents.push_back(LogDocument(line));
  documents.push_back(ResponseDocument(ack, extra));
  SendDocuments(documents, link);
}

void FirehoseSimDevice::Refuse(const std::string& error, SimLink& link) {
  if (config_.onRefused) config_.onRefused(error);
  SendAnswer({error}, false, link);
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
      // The phone reboots a moment after its answer went out: then its port goes away.
      link.Pause(kResetMs);
      link.HangUp();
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
    while (!receivingData_ && power_ == PowerState::kOn) {
      // Text before a declaration lies between documents.
      const size_t first = pending_.find(kDeclaration);
      if (first != 0 && first != std::string::npos) pending_.erase(0, first);
      // A document ends with its root element, whatever its name. A declaration that
      // comes before that end begins the next document: what came before it was cut off
      // and is refused alone.
      const size_t end = DocumentEnd(pending_);
      const size_t next = pending_.find(kDeclaration, 1);
      if (next != std::string::npos && (end == std::string::npos || next < end)) {
        pending_.erase(0, next);
        {
          std::lock_guard<std::mutex> lock(recordLock_);
          record_.refused.push_back("cut-off document");
        }
        Refuse("ERROR: XML not formed correctly", link);
        continue;
      }
      if (end == std::string::npos) break;
      const std::string document = pending_.substr(0, end);
      size_t after = end;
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
    Refuse("ERROR: XML not formed correctly", link);
    return;
  }
  if (element->NextSiblingElement()) {
    Refuse("ERROR: One command per document", link);
    return;
  }
  auto update = [this](auto change) {
    std::lock_guard<std::mutex> lock(recordLock_);
    change(record_);
  };
  if (name == "configure") {
    Configure(element, nak, link);
  } else if (name == "getstorageinfo") {
    // Without a LUN the phone describes its first one.
    if (element->Attribute("physical_partition_number") && LunOf(element) < 0) {
      Refuse("ERROR: Invalid physical partition", link);
      return;
    }
    SendAnswer(StorageInfoLines(), !nak, link);
  } else if (name == "checkzvfeature") {
    std::vector<std::string> logs;
    for (const std::string& feature : config_.zvFeatures) logs.push_back("INFO: " + feature);
    SendAnswer(logs, !nak, link);
  } else if (name == "zvprojectverify") {
    VerifyProject(element, nak, link);
  } else if ((name == "program" || name == "read" || name == "erase" || name == "patch" ||
              name == "getsha256digest") &&
             !DataCommandsOpen(link)) {
    return;
  } else if (name == "getsha256digest") {
    ServeDigest(element, link);
  } else if (name == "program" || name == "read") {
    StartTransfer(element, name == "read", nak, link);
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
    if (!known) {
      Refuse("ERROR: No such LUN", link);
      return;
    }
    SendAnswer({}, !nak, link);
  } else if (name == "erase" || name == "patch" || name == "nop") {
    update([&](FirehoseSimRecord& r) {
      if (name == "erase") ++r.eraseCount;  // refused with a NAK
      if (name == "patch") ++r.patchCount;  // refused with a NAK
    });
    SendAnswer({}, !nak, link);
  } else if (name == "power") {
    ServePower(element, link);
  } else {
    Refuse("ERROR: Unknown command", link);
  }
}

// A program or a read: the range checked, then the data go out, or are awaited.
void FirehoseSimDevice::StartTransfer(const tinyxml2::XMLElement* element, bool read, bool nak, SimLink& link) {
  static const char* const kRefused = "ERROR: Failed to start the transfer";
  DiskRange range;
  if (!CheckedRange(element, kRefused, link, &range)) return;
  const std::string verify = Attribute(element, "Sha256Verify");
  const bool verifyKnown = read || !element->Attribute("Sha256Verify") || verify == "0" || verify == "1";
  if (nak || !verifyKnown) {
    Refuse(kRefused, link);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(recordLock_);
    ++(read ? record_.readCount : record_.programCount);
  }
  if (read) {
    StreamRead(range.lun, range.offset, range.size, link);
    return;
  }
  if (range.size == 0) {
    SendDocuments({ResponseDocument(true, kRawOpens), ResponseDocument(true, kRawCloses)}, link);
    return;
  }
  storage_.Finish();  // an earlier program cut short may still be feeding its digest
  if (data_.digest) EVP_MD_CTX_free(data_.digest);
  data_ = DataState{range.size, range.first + range.count, verify == "1", EVP_MD_CTX_new()};
  EVP_DigestInit_ex(data_.digest, EVP_sha256(), nullptr);
  storage_.Begin(lunFds_[static_cast<size_t>(range.lun)], range.offset, data_.reportDigest ? data_.digest : nullptr);
  receivingData_ = true;
  SendAnswer({"INFO: start " + std::to_string(range.first) + ", num " + std::to_string(range.count)}, true, link,
             kRawOpens);
}

std::string FirehoseSimDevice::ChipSerialHex() const {
  std::ostringstream hex;
  hex << std::hex << std::strtoull(config_.chipSerialDecimal.c_str(), nullptr, 10);
  return hex.str();
}

// The project check passes for a token2 that is the SHA-256 of token1, the project, the
// chip serial in hexadecimal and token3.
void FirehoseSimDevice::VerifyProject(const tinyxml2::XMLElement* element, bool nak, SimLink& link) {
  const std::string expected =
      Sha256Hex(Attribute(element, "token1") + config_.projectCode + ChipSerialHex() + Attribute(element, "token3"));
  const bool ok = !nak && expected == Attribute(element, "token2");
  projectPassed_ = ok;
  {
    std::lock_guard<std::mutex> lock(recordLock_);
    record_.projectVerified = ok;
  }
  SendAnswer({}, ok, link);
}

// A programmer acknowledges a power command, then resets (to emergency download or not)
// or switches off.
void FirehoseSimDevice::ServePower(const tinyxml2::XMLElement* element, SimLink& link) {
  const std::string mode = Attribute(element, "value");
  if (mode != "reset" && mode != "reset_to_edl" && mode != "off") {
    Refuse("ERROR: Unknown power mode", link);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(recordLock_);
    record_.powerMode = mode;
  }
  SendAnswer({}, true, link);
  power_ = mode == "reset_to_edl" ? PowerState::kToEdl : PowerState::kReset;  // the port goes either way
}

int FirehoseSimDevice::LunOf(const tinyxml2::XMLElement* element) const {
  const std::optional<uint64_t> lunIndex = Decimal(Attribute(element, "physical_partition_number"));
  return lunIndex && *lunIndex < lunFds_.size() && lunFds_[*lunIndex] >= 0 ? static_cast<int>(*lunIndex) : -1;
}

// A programmer works in its disk's sectors and says so when a command names others.
int FirehoseSimDevice::CheckedLun(const tinyxml2::XMLElement* element, SimLink& link) {
  const int lunIndex = LunOf(element);
  if (lunIndex < 0) {
    Refuse("ERROR: Invalid physical partition", link);
    return -1;
  }
  const SimLun& lun = config_.luns[static_cast<size_t>(lunIndex)];
  const std::string sectorSize = Attribute(element, "SECTOR_SIZE_IN_BYTES");
  if (Decimal(sectorSize) != std::optional<uint64_t>(lun.sectorSize)) {
    Refuse("ERROR: SECTOR_SIZE_IN_BYTES=" + sectorSize + " must be equal to disk sector size " +
               std::to_string(lun.sectorSize),
           link);
    return -1;
  }
  return lunIndex;
}

// The range a command names, or false after a refusal (`beyond` when it leaves the disk).
bool FirehoseSimDevice::CheckedRange(const tinyxml2::XMLElement* element, const char* beyond, SimLink& link,
                                     DiskRange* range) {
  range->lun = CheckedLun(element, link);
  if (range->lun < 0) return false;
  const SimLun& lun = config_.luns[static_cast<size_t>(range->lun)];
  const int64_t first = EvaluateSectors(Attribute(element, "start_sector"), lun.sectorCount);
  const int64_t count = EvaluateSectors(Attribute(element, "num_partition_sectors"), lun.sectorCount);
  if (first < 0 || count < 0 ||
      !SectorsOnDisk(static_cast<uint64_t>(first), static_cast<uint64_t>(count), lun.sectorCount)) {
    Refuse(beyond, link);
    return false;
  }
  range->first = static_cast<uint64_t>(first);
  range->count = static_cast<uint64_t>(count);
  range->offset = range->first * lun.sectorSize;  // on the disk: no product wraps
  range->size = range->count * lun.sectorSize;
  return true;
}

// The SHA-256 of a range of the disk, in a log line, then ACK.
void FirehoseSimDevice::ServeDigest(const tinyxml2::XMLElement* element, SimLink& link) {
  DiskRange range;
  if (!CheckedRange(element, "ERROR: Digest beyond the disk", link, &range)) return;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  std::vector<uint8_t> chunk(kStreamChunk);
  const uint64_t end = range.offset + range.size;
  for (uint64_t at = range.offset; at < end;) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - at));
    if (pread(lunFds_[static_cast<size_t>(range.lun)], chunk.data(), take, static_cast<off_t>(at)) !=
        static_cast<ssize_t>(take))
      std::fill(chunk.begin(), chunk.end(), 0);
    EVP_DigestUpdate(context, chunk.data(), take);
    at += take;
  }
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(context, digest, &size);
  EVP_MD_CTX_free(context);
  SendAnswer({"INFO: Digest: " + Hex(digest, size)}, true, link);
}

void FirehoseSimDevice::EraseRange(const tinyxml2::XMLElement* element, SimLink& link) {
  DiskRange range;
  if (!CheckedRange(element, "ERROR: Erase beyond the disk", link, &range)) return;
  // Erased sectors read back as zeros and take no disk space.
  fallocate(lunFds_[static_cast<size_t>(range.lun)], FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
            static_cast<off_t>(range.offset), static_cast<off_t>(range.size));
  {
    std::lock_guard<std::mutex> lock(recordLock_);
    ++record_.eraseCount;
  }
  SendAnswer({}, true, link);
}

void FirehoseSimDevice::FinishProgram(SimLink& link) {
  receivingData_ = false;
  const auto finishing = std::chrono::steady_clock::now();
  storage_.Finish();
  {
    std::lock_guard<std::mutex> lock(recordLock_);
    record_.programFinishNs +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - finishing).count();
  }
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(data_.digest, digest, &size);
  if (config_.faults.wrongDigest) digest[0] ^= 0xFF;
  std::vector<std::string> logs = {"INFO: Finished sector address " + std::to_string(data_.endSector)};
  if (config_.faults.digestDelayMs > 0) {  // the phone hashes the range before it says more
    SendDocuments({LogDocument(logs.front())}, link);
    link.Pause(config_.faults.digestDelayMs);
    logs.clear();
  }
  if (data_.reportDigest) logs.push_back("INFO: Sha256Hash: " + Hex(digest, size));
  closing_ = true;
  SendAnswer(logs, true, link, kRawCloses);
  closing_ = false;
}

void FirehoseSimDevice::StreamRead(int lun, uint64_t offset, uint64_t size, SimLink& link) {
  SendDocuments({LogDocument("INFO: start " + std::to_string(offset / config_.luns[static_cast<size_t>(lun)].sectorSize) +
                             ", num " + std::to_string(size / config_.luns[static_cast<size_t>(lun)].sectorSize)),
                 ResponseDocument(true, kRawOpens)},
                link);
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
  SendDocuments({ResponseDocument(true, kRawCloses)}, link);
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
  const int lunIndex = CheckedLun(element, link);
  if (lunIndex < 0) return;
  const SimLun& lun = config_.luns[static_cast<size_t>(lunIndex)];
  const int fd = lunFds_[static_cast<size_t>(lunIndex)];
  const int64_t sector = EvaluateSectors(Attribute(element, "start_sector"), lun.sectorCount);
  const std::optional<uint64_t> byteOffset = Decimal(Attribute(element, "byte_offset"));
  const uint64_t size = Decimal(Attribute(element, "size_in_bytes")).value_or(0);
  const bool onDisk = sector >= 0 && byteOffset &&
                      BytesOnDisk(static_cast<uint64_t>(sector), *byteOffset, size, lun.sectorCount, lun.sectorSize);
  uint64_t value = 0;
  const bool valueOk = PatchValue(Attribute(element, "value"), fd, lun, &value);
  const bool fits = size >= 8 || value >> (8 * size) == 0;
  if (!onDisk || !valueOk || !fits || size == 0 || size > 8) {
    Refuse("ERROR: Invalid patch", link);
    return;
  }
  const uint64_t offset = static_cast<uint64_t>(sector) * lun.sectorSize + *byteOffset;
  uint8_t bytes[8];
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  const bool written = pwrite(fd, bytes, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  SendAnswer({}, written, link);
}

bool FirehoseSimDevice::PatchValue(const std::string& text, int fd, const SimLun& lun, uint64_t* value) {
  static const std::string kCrc = "CRC32(";
  if (text.rfind(kCrc, 0) != 0) {
    // A number, or the disk's sector count less a number ("NUM_DISK_SECTORS-5.").
    const int64_t number = EvaluateSectors(text, lun.sectorCount);
    *value = static_cast<uint64_t>(number);
    return number >= 0;
  }
  // CRC32(sector,bytes): both numbers, the text closed right after them, at least one byte.
  const size_t comma = text.find(',');
  if (comma == std::string::npos || text.back() != ')') return false;
  const int64_t sector = EvaluateSectors(text.substr(kCrc.size(), comma - kCrc.size()), lun.sectorCount);
  const uint64_t length = Decimal(text.substr(comma + 1, text.size() - comma - 2)).value_or(0);
  if (sector < 0 || length == 0 ||
      !BytesOnDisk(static_cast<uint64_t>(sector), 0, length, lun.sectorCount, lun.sectorSize))
    return false;
  const uint64_t offset = static_cast<uint64_t>(sector) * lun.sectorSize;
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
  Refuse(configured_ ? "ERROR: Project not verified" : "ERROR: Not configured", link);
  return false;
}

void FirehoseSimDevice::Configure(const tinyxml2::XMLElement* element, bool nak, SimLink& link) {
  const std::string asked = Attribute(element, "MaxPayloadSizeToTargetInBytes");
  const bool number = !asked.empty() && asked.size() < 10 && asked.find_first_not_of("0123456789") == std::string::npos;
  const long long size = number ? std::strtoll(asked.c_str(), nullptr, 10) : -1;
  const bool sizeOk = size >= config_.minPayloadSupported && size <= config_.maxPayloadSupported;
  if (nak || !sizeOk || Attribute(element, "MemoryName") != config_.memoryName) {
    if (config_.onRefused)
      config_.onRefused("configure for " + Attribute(element, "MemoryName") + " in pieces of " + asked +
                        " bytes: this phone has " + config_.memoryName + " and takes at most " +
                        std::to_string(config_.maxPayloadSupported));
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
