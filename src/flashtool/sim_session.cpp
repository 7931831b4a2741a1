/*
 * Simulates one phone's session. EnterMode must succeed first: it checks the flash-mode document,
 * the agent's hash and the runtime parameters. Execute then takes each command document in turn.
 * It records the document, waits out the configured delay, parses the document, applies the hang,
 * throw and failure faults, and passes it to Dispatch. The data handlers move bytes between unit
 * files and caller buffers or paths through Pump, which paces the pieces by the link rate and
 * reports progress. The session's flags (hang-up, agent running, rebooted), counters, link clock
 * and cached unit descriptors carry state from call to call.
 */
#include "flashtool/sim_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "flashtool/sim_hang.h"
#include "flashtool/sim_own_cpu.h"
#include "flashtool/sim_plug.h"
#include "flashtool/sim_record.h"
#include "flashtool/sim_sha256.h"

namespace flashtool {
namespace {

// 4 MiB caps both a pump step and any staging buffer.
constexpr uint64_t kMaxPiece = 4u << 20;
constexpr uint64_t kPreloaderOffset = 4096;
constexpr char kPreloaderMagic[] = "FT-SIM-PRELOADER";
constexpr char kReplyDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Loops over short writes; a failed or zero-byte write returns false with part of the data
// possibly written.
bool FullWrite(int fd, const uint8_t* data, uint64_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    data += n, size -= uint64_t(n), offset += uint64_t(n);
  }
  return true;
}

bool FullRead(int fd, uint8_t* data, uint64_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    data += n, size -= uint64_t(n), offset += uint64_t(n);
  }
  return true;
}

// Inverts one stored byte in place; if it cannot be read, nothing changes.
void FlipByte(int fd, uint64_t offset) {
  uint8_t b = 0;
  if (FullRead(fd, &b, 1, offset)) {
    b ^= 0xFF;
    FullWrite(fd, &b, 1, offset);
  }
}

}  // namespace

SimSession::SimSession(SimPhoneConfig phone, int nodeFd) : phone_(std::move(phone)), nodeFd_(nodeFd) {}

// Closes every unit descriptor opened by UnitFd, and the node descriptor if one was given.
SimSession::~SimSession() {
  for (auto& [unit, fd] : unitFds_) close(fd);
  if (nodeFd_ >= 0) close(nodeFd_);
}

// Keeps the reason text and passes the code through, so handlers can write "return Fail(...)".
int32_t SimSession::Fail(int32_t code, const std::string& why) {
  error_ = why;
  return code;
}

// Once hung up, always hung up. A phone without a node only hangs up through hangupAfterBytes.
// Otherwise, a vanished node, a missing descriptor, or a poll that reports hang-up, error or an
// invalid descriptor ends the link.
bool SimSession::HungUp() {
  if (hungUp_) return true;
  if (phone_.node.empty()) return false;
  struct stat st {};
  pollfd p{nodeFd_, POLLIN, 0};
  if (stat(phone_.node.c_str(), &st) != 0 || nodeFd_ < 0 ||
      (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))) {
    hungUp_ = true;
  }
  return hungUp_;
}

int32_t SimSession::EnterMode(const std::string& mode, const std::string& flashModeXml, const std::string& runtime) {
  // Both documents are recorded before any check, so a refused attempt still leaves them for the
  // test.
  RecordDocument(phone_.folder, flashModeXml);
  RecordDocument(phone_.folder, runtime);
  if (HungUp()) return Fail(FLASHTOOL_E_HANGUP, "device disconnected");
  // After a reboot the session cannot enter the mode again.
  if (agentRunning_ || rebooted_) return Fail(FLASHTOOL_E_STATE, "download agent already running");
  if (mode != "FLASH-MODE-DA") return Fail(FLASHTOOL_E_BAD_ARGUMENT, "unknown mode " + mode);
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  std::string reason;
  if (doc.Parse(flashModeXml.data(), flashModeXml.size()) != tinyxml2::XML_SUCCESS) {
    return Fail(FLASHTOOL_E_DA, "flash-mode document not well-formed");
  }
  if (!PrintedAsTheAgentPrints(doc, flashModeXml, &reason)) return Fail(FLASHTOOL_E_DA, "flash-mode document: " + reason);
  const tinyxml2::XMLElement* root = doc.FirstChildElement("flash-mode");
  if (!root) return Fail(FLASHTOOL_E_DA, "no flash-mode root");
  for (const char* name : {"project", "dagent", "scatter", "build_version", "build_time"}) {
    const tinyxml2::XMLElement* e = root->FirstChildElement(name);
    if (!e || !e->GetText()) return Fail(FLASHTOOL_E_DA, std::string("flash-mode without ") + name);
  }
  MemRef da;
  if (!ParseMemRef(root->FirstChildElement("dagent")->GetText(), &da)) {
    return Fail(FLASHTOOL_E_MEM_REF, "flash-mode/dagent is not a MEM reference");
  }
  // Hashes the bytes at the caller's address and compares the hash with the phone's expected agent
  // hash.
  if (Sha256Hex(da.address, da.length) != phone_.daSha256) return Fail(FLASHTOOL_E_DA, "download agent refused");
  SimDocument params;
  if (!ParseCommandDocument(runtime, &params, &reason)) return Fail(FLASHTOOL_E_DOCUMENT, "runtime parameters: " + reason);
  // adv[0] exists because CheckArgs requires exactly one adv pair for this command.
  const bool expected = params.command == "CMD:SET-RUNTIME-PARAMETER" && params.Arg("checksum_level") == "NONE" &&
                        params.Arg("battery_exist") == "AUTO-DETECT" && params.Arg("da_log_level") == "INFO" &&
                        params.Arg("log_channel") == "UART" && params.Arg("system_os") == "WINDOWS" &&
                        params.adv[0].second == "YES";
  if (!expected) return Fail(FLASHTOOL_E_DOCUMENT, "runtime parameter values");
  agentRunning_ = true;
  return 0;
}

// Sleeps commandDelayMs in 2 ms steps and stops early on a hang-up; with no delay it only checks
// the link once.
bool SimSession::Delay() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(phone_.faults.commandDelayMs);
  while (std::chrono::steady_clock::now() < end) {
    if (HungUp()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return !HungUp();
}

int32_t SimSession::Execute(const std::string& text, const FlashToolCallbacks* callbacks) {
  RecordDocument(phone_.folder, text);
  // Counted before any check, so failNthCommand also counts documents that are later refused.
  ++commandCount_;
  if (!Delay()) return Fail(FLASHTOOL_E_HANGUP, "device disconnected");
  if (!agentRunning_ || rebooted_) return Fail(FLASHTOOL_E_STATE, "download agent not running");
  SimDocument doc;
  std::string reason;
  if (!ParseCommandDocument(text, &doc, &reason)) return Fail(FLASHTOOL_E_DOCUMENT, "command refused: " + reason);
  if (doc.command == "CMD:SET-RUNTIME-PARAMETER") return Fail(FLASHTOOL_E_DOCUMENT, "runtime parameters out of mode");
  // Blocks this thread until the test releases it, then carries on with the command.
  if (doc.command == phone_.faults.hangCommand) HangUntilReleased(phone_);
  // A library written in C++ that runs out of memory throws through its C functions.
  if (doc.command == phone_.faults.throwCommand) throw std::bad_alloc();
  if (const int32_t injected = InjectedFailure(doc)) return injected;
  return Dispatch(doc, callbacks);
}

// failCommand matches with or without "CMD:". E.g. failCommand "ERASE-PARTITION" with
// failPartition "userdata" fails only the erase of userdata. With only failNthCommand 3, the third
// document fails whatever it is. When both names are set, the count plays no part.
int32_t SimSession::InjectedFailure(const SimDocument& doc) {
  const SimFaults& f = phone_.faults;
  const bool byName = !f.failCommand.empty() && (doc.command == f.failCommand || doc.command == "CMD:" + f.failCommand);
  const bool byPartition = !f.failPartition.empty() && doc.Arg("partition") == f.failPartition;
  const bool byCount = f.failNthCommand != 0 && commandCount_ == f.failNthCommand;
  // Both a command and a partition: only that command on that partition fails.
  const bool both = !f.failCommand.empty() && !f.failPartition.empty();
  if (both ? !(byName && byPartition) : !byName && !byPartition && !byCount) return 0;
  // A configured code of 0 falls back to FLASHTOOL_E_INJECTED.
  return Fail(f.commandFailCode ? f.commandFailCode : int32_t(FLASHTOOL_E_INJECTED), "injected failure of " + doc.command);
}

// CheckArgs allowed only table commands, and Execute refused the runtime one, so the final
// fall-through is reached by WRITE-FLASH alone.
int32_t SimSession::Dispatch(const SimDocument& doc, const FlashToolCallbacks* callbacks) {
  const std::string& c = doc.command;
  if (c == "CMD:GET-SYS-PROPERTY") {
    if (doc.Arg("key") != "DA.SLA") return Fail(FLASHTOOL_E_DOCUMENT, "unknown property " + doc.Arg("key"));
    return Reply(doc, std::string(kReplyDeclaration) + "<da_property><key>DA.SLA</key><value>DISABLED</value></da_property>");
  }
  if (c == "CMD:GET-HW-INFO") return Reply(doc, HwInfoReply());
  if (c == "CMD:EMMC-CONTROL") {
    if (doc.Arg("function") != "LIFE-CYCLE-STATUS") return Fail(FLASHTOOL_E_DOCUMENT, "unknown function");
    return Reply(doc, std::string(kReplyDeclaration) + "<emmc_control><life_cycle_status>NORMAL</life_cycle_status></emmc_control>");
  }
  if (c == "CMD:READ-PARTITION-TABLE") return Reply(doc, PartitionTableReply());
  if (c == "CMD:REBOOT") return Reboot(doc);
  if (c == "CMD:READ-PARTITION") return ReadPartition(doc, callbacks);
  if (c == "CMD:WRITE-PARTITION") return WritePartition(doc, callbacks);
  if (c == "CMD:ERASE-PARTITION") return ErasePartition(doc);
  if (c == "CMD:READ-FLASH") return ReadFlash(doc, callbacks);
  return WriteFlash(doc, callbacks);
}

// Fault kinds: "dotdot" puts a path as product id, "empty" replies nothing, "no_da_hw_info" uses
// another root element; any other value gives the normal reply.
std::string SimSession::HwInfoReply() const {
  const std::string& kind = phone_.faults.hwInfoReply;
  const std::string id = kind == "dotdot" ? "../x" : phone_.productId;
  if (kind == "empty") return "";
  if (kind == "no_da_hw_info") return std::string(kReplyDeclaration) + "<hw_info><product_id>" + id + "</product_id></hw_info>";
  return std::string(kReplyDeclaration) + "<da_hw_info><chip>MT6789</chip><product_id>" + id +
         "</product_id><storage>UFS</storage></da_hw_info>";
}

std::string SimSession::PartitionTableReply() const {
  std::string text = std::string(kReplyDeclaration) + "<partition_table>";
  for (const SimPartition& p : phone_.partitions) {
    char numbers[96];
    // Start is written in hex, size in decimal.
    std::snprintf(numbers, sizeof numbers, "<start>0x%llx</start><size>%llu</size>",
                  static_cast<unsigned long long>(p.start), static_cast<unsigned long long>(p.size));
    // "missing_fields" drops size and writes start as a bare 0 for every partition.
    if (phone_.faults.partitionTableReply == "missing_fields") std::snprintf(numbers, sizeof numbers, "<start>0</start>");
    text += "<pt><name>" + p.name + "</name>" + numbers + "</pt>";
  }
  return text + "</partition_table>";
}

// The reply needs one byte more than its text for the terminating zero: 100 characters need a
// buffer of at least 101.
int32_t SimSession::Reply(const SimDocument& doc, const std::string& text) {
  MemRef target;
  if (!ParseMemRef(doc.Arg("target_file"), &target)) return Fail(FLASHTOOL_E_MEM_REF, "target_file is not a MEM reference");
  if (text.size() + 1 > target.length) return Fail(FLASHTOOL_E_BUFFER, "reply does not fit the target buffer");
  std::memcpy(target.address, text.data(), text.size());
  // "no_zero" fills the rest of the buffer with spaces and writes no terminator.
  if (doc.command == "CMD:GET-HW-INFO" && phone_.faults.hwInfoReply == "no_zero") {
    std::memset(target.address + text.size(), ' ', target.length - text.size());
  } else {
    target.address[text.size()] = 0;
  }
  return 0;
}

// Only IMMEDIATE and DISCONNECT are accepted. rebooted_ makes later commands fail with a state
// error, and the marker keeps PluggedIn false until the phone is plugged anew.
int32_t SimSession::Reboot(const SimDocument& doc) {
  const std::string& action = doc.Arg("action");
  if (action != "IMMEDIATE" && action != "DISCONNECT") return Fail(FLASHTOOL_E_DOCUMENT, "unknown action " + action);
  RecordCall(phone_.folder, "reboot", action, 0);
  rebooted_ = true;
  MarkRebooted(phone_);
  return 0;
}

// Descriptors are cached per unit and closed by the destructor; a failed open is not cached, so it
// is retried next time.
int SimSession::UnitFd(int32_t unit) {
  auto it = unitFds_.find(unit);
  if (it != unitFds_.end()) return it->second;
  const int fd = open(phone_.UnitPath(unit).c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) unitFds_[unit] = fd;
  return fd;
}

// A link of the phone's rate carries each piece after the one before it: the bytes were
// taken when the link had carried them, while the phone's storage takes them meanwhile. An
// idle link banks no time for later bytes, beyond what a late wake-up of the phone cost (the
// wire went on carrying meanwhile).
std::chrono::steady_clock::time_point SimSession::CarryOnLink(uint64_t bytes) {
  const auto now = std::chrono::steady_clock::now();
  const uint64_t rate = phone_.faults.throttleBytesPerSecond;
  if (rate == 0) return now;
  constexpr auto kWakeUpSlack = std::chrono::milliseconds(5);
  // E.g. at 1,000,000 bytes per second a 4096-byte piece ends 4.096 ms after the later of the
  // previous end and now less 5 ms. Pump sleeps until that moment.
  linkFree_ = std::max(linkFree_, now - kWakeUpSlack) +
              std::chrono::nanoseconds(static_cast<int64_t>(static_cast<long double>(bytes) * 1e9L / rate));
  return linkFree_;
}

int32_t SimSession::Pump(uint64_t total, const FlashToolCallbacks* callbacks, const Piece& piece) {
  // Pieces are at most progressStep and never above kMaxPiece.
  const uint64_t step = std::min<uint64_t>(phone_.progressStep, kMaxPiece);
  for (uint64_t done = 0; done < total;) {
    if (HungUp()) return Fail(FLASHTOOL_E_HANGUP, "device disconnected");
    const uint64_t n = std::min(step, total - done);
    const auto carried = CarryOnLink(n);
    if (!piece(done, n)) return Fail(FLASHTOOL_E_IO, "storage failure");
    done += n;
    bytesMoved_ += n;
    // bytesMoved_ accumulates over every command of the session; the piece that crosses the limit
    // is already stored when the link drops.
    if (phone_.faults.hangupAfterBytes && bytesMoved_ >= phone_.faults.hangupAfterBytes) {
      hungUp_ = true;
      return Fail(FLASHTOOL_E_HANGUP, "device disconnected");
    }
    // Sleeps after the piece is stored, then reports the total so far; the callback's CPU time is
    // counted as the caller's.
    std::this_thread::sleep_until(carried);
    if (callbacks && callbacks->progress) {
      const CallerCpuScope caller;
      callbacks->progress(callbacks->user, 0, done);
    }
  }
  return 0;
}

// The source is either the caller's memory, written directly, or the file at path, staged through
// a buffer of at most 4 MiB. corruptAfterWrite inverts the first stored byte after a successful
// write.
int32_t SimSession::StoreAt(int32_t unit, uint64_t offset, const MemRef* mem, const std::string& path,
                            uint64_t length, const FlashToolCallbacks* callbacks) {
  const int fd = UnitFd(unit);
  if (fd < 0) return Fail(FLASHTOOL_E_IO, "unit file missing");
  int source = -1;
  if (!mem && (source = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) return Fail(FLASHTOOL_E_IO, "cannot open " + path);
  std::vector<uint8_t> buffer(mem ? 0 : std::min<uint64_t>(length, kMaxPiece));
  const int32_t result = Pump(length, callbacks, [&](uint64_t at, uint64_t n) {
    if (mem) return FullWrite(fd, mem->address + at, n, offset + at);
    return FullRead(source, buffer.data(), n, at) && FullWrite(fd, buffer.data(), n, offset + at);
  });
  if (source >= 0) close(source);
  if (result == 0 && length > 0 && phone_.faults.corruptAfterWrite) FlipByte(fd, offset);
  return result;
}

// The target file is created and truncated before pumping, so a failed read leaves a partial file.
// corruptOnRead inverts the first byte of the first piece. A close failure is reported only if the
// pump itself succeeded.
int32_t SimSession::LoadTo(int32_t unit, uint64_t offset, uint64_t length, const MemRef* mem, const std::string& path,
                           const FlashToolCallbacks* callbacks) {
  const int fd = UnitFd(unit);
  if (fd < 0) return Fail(FLASHTOOL_E_IO, "unit file missing");
  int target = -1;
  if (!mem && (target = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) < 0) {
    return Fail(FLASHTOOL_E_IO, "cannot create " + path);
  }
  std::vector<uint8_t> buffer(mem ? 0 : std::min<uint64_t>(length, kMaxPiece));
  const bool corrupt = phone_.faults.corruptOnRead;
  int32_t result = Pump(length, callbacks, [&](uint64_t at, uint64_t n) {
    uint8_t* out = mem ? mem->address + at : buffer.data();
    if (!FullRead(fd, out, n, offset + at)) return false;
    if (corrupt && at == 0) out[0] ^= 0xFF;
    return mem || FullWrite(target, out, n, at);
  });
  if (target >= 0 && close(target) != 0 && result == 0) result = Fail(FLASHTOOL_E_IO, "cannot write " + path);
  return result;
}

// Always reads the whole partition. A memory target must hold all of it, and a path target must be
// absolute and non-empty.
int32_t SimSession::ReadPartition(const SimDocument& doc, const FlashToolCallbacks* callbacks) {
  const SimPartition* p = phone_.FindPartition(doc.Arg("partition"));
  if (!p) return Fail(FLASHTOOL_E_PARTITION, "unknown partition " + doc.Arg("partition"));
  const std::string& target = doc.Arg("target_file");
  MemRef mem;
  if (IsMemRef(target)) {
    if (!ParseMemRef(target, &mem)) return Fail(FLASHTOOL_E_MEM_REF, "bad target_file");
    if (mem.length < p->size) return Fail(FLASHTOOL_E_BUFFER, "target buffer smaller than the partition");
  } else if (target.empty()) {
    return Fail(FLASHTOOL_E_DOCUMENT, "empty target_file");
  } else if (target.front() != '/') {
    return Fail(FLASHTOOL_E_DOCUMENT, "target_file is not an absolute path: " + target);  // it would land in the current folder
  }
  return LoadTo(p->unit, p->start, p->size, IsMemRef(target) ? &mem : nullptr, target, callbacks);
}

// The length is the buffer's length or the file's size. For a partition whose name contains
// "preloader", data starts 4096 bytes in and the header is written afterwards, e.g. a 1 MiB
// preloader partition takes at most 1 MiB less 4096 bytes of data.
int32_t SimSession::WritePartition(const SimDocument& doc, const FlashToolCallbacks* callbacks) {
  const SimPartition* p = phone_.FindPartition(doc.Arg("partition"));
  if (!p) return Fail(FLASHTOOL_E_PARTITION, "unknown partition " + doc.Arg("partition"));
  const std::string& source = doc.Arg("source_file");
  MemRef mem;
  uint64_t length = 0;
  if (IsMemRef(source)) {
    if (!ParseMemRef(source, &mem)) return Fail(FLASHTOOL_E_MEM_REF, "bad source_file");
    length = mem.length;
  } else {
    struct stat st {};
    if (source.empty() || stat(source.c_str(), &st) != 0) return Fail(FLASHTOOL_E_IO, "cannot open " + source);
    length = uint64_t(st.st_size);
  }
  const bool preloader = p->name.find("preloader") != std::string::npos;
  const uint64_t base = preloader ? kPreloaderOffset : 0;
  // Written so that the subtraction cannot wrap: base is checked against the size first.
  if (base > p->size || length > p->size - base) return Fail(FLASHTOOL_E_RANGE, "data larger than the partition");
  if (const int32_t r = StoreAt(p->unit, p->start + base, IsMemRef(source) ? &mem : nullptr, source, length, callbacks)) {
    return r;
  }
  return preloader ? WritePreloaderHeader(*p, length) : 0;
}

// The agent heads a preloader it writes: the magic, the image's length (64 bits, little
// endian) and zeros to the end of the first 4 KiB.
int32_t SimSession::WritePreloaderHeader(const SimPartition& p, uint64_t length) {
  std::vector<uint8_t> header(kPreloaderOffset, 0);
  std::memcpy(header.data(), kPreloaderMagic, sizeof kPreloaderMagic - 1);
  // E.g. length 0x1234 gives bytes 0x34, 0x12 and six zeros right after the magic.
  for (int i = 0; i < 8; ++i) header[sizeof kPreloaderMagic - 1 + size_t(i)] = uint8_t(length >> (8 * i));
  if (!FullWrite(UnitFd(p.unit), header.data(), header.size(), p.start)) return Fail(FLASHTOOL_E_IO, "storage failure");
  return 0;
}

// The hole punch keeps the file's size and reads back as zeros. If it is refused, zeros are
// written in pieces of at most 4 MiB. The erase has no pacing, delay or progress reports.
int32_t SimSession::ErasePartition(const SimDocument& doc) {
  const SimPartition* p = phone_.FindPartition(doc.Arg("partition"));
  if (!p) return Fail(FLASHTOOL_E_PARTITION, "unknown partition " + doc.Arg("partition"));
  if (HungUp()) return Fail(FLASHTOOL_E_HANGUP, "device disconnected");
  const int fd = UnitFd(p->unit);
  if (fd < 0) return Fail(FLASHTOOL_E_IO, "unit file missing");
  if (p->size == 0) return 0;
  if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(p->start), off_t(p->size)) == 0) return 0;
  const std::vector<uint8_t> zeros(std::min<uint64_t>(p->size, kMaxPiece), 0);
  for (uint64_t at = 0; at < p->size; at += zeros.size()) {
    if (!FullWrite(fd, zeros.data(), std::min<uint64_t>(zeros.size(), p->size - at), p->start + at)) {
      return Fail(FLASHTOOL_E_IO, "storage failure");
    }
  }
  return 0;
}

int32_t SimSession::UnitOf(const std::string& name, int32_t* unit) {
  // Accepts exactly "UFS-LUA0" to "UFS-LUA7", and only units listed in unitSizes.
  if (name.size() != 8 || !name.starts_with("UFS-LUA") || name[7] < '0' || name[7] > '7') {
    return Fail(FLASHTOOL_E_PARTITION, "unknown unit " + name);
  }
  *unit = name[7] - '0';
  if (!phone_.unitSizes.count(*unit)) return Fail(FLASHTOOL_E_PARTITION, "unknown unit " + name);
  return 0;
}

// Reads into caller memory only, and the buffer length must equal the requested length exactly. A
// zero length is refused.
int32_t SimSession::ReadFlash(const SimDocument& doc, const FlashToolCallbacks* callbacks) {
  int32_t unit = 0;
  if (const int32_t r = UnitOf(doc.Arg("partition"), &unit)) return r;
  uint64_t offset = 0, length = 0;
  MemRef mem;
  if (!ParseHexArgument(doc.Arg("offset"), &offset) || !ParseHexArgument(doc.Arg("length"), &length) || length == 0) {
    return Fail(FLASHTOOL_E_DOCUMENT, "bad offset or length");
  }
  if (!ParseMemRef(doc.Arg("target_file"), &mem)) return Fail(FLASHTOOL_E_MEM_REF, "bad target_file");
  if (mem.length != length) return Fail(FLASHTOOL_E_BUFFER, "length differs from the target buffer");
  const uint64_t size = phone_.unitSizes[unit];
  // Written as offset > size || length > size - offset so that offset plus length cannot overflow.
  if (offset > size || length > size - offset) return Fail(FLASHTOOL_E_RANGE, "beyond the unit");
  return LoadTo(unit, offset, length, &mem, "", callbacks);
}

// Writes from caller memory only. The range must lie within the unit and inside a single
// partition, as PartitionHolding decides; ParseMemRef already ruled out a zero length.
int32_t SimSession::WriteFlash(const SimDocument& doc, const FlashToolCallbacks* callbacks) {
  int32_t unit = 0;
  if (const int32_t r = UnitOf(doc.Arg("partition"), &unit)) return r;
  uint64_t offset = 0;
  MemRef mem;
  if (!ParseHexArgument(doc.Arg("offset"), &offset)) return Fail(FLASHTOOL_E_DOCUMENT, "bad offset");
  if (!ParseMemRef(doc.Arg("source_file"), &mem)) return Fail(FLASHTOOL_E_MEM_REF, "bad source_file");
  const uint64_t size = phone_.unitSizes[unit];
  if (offset > size || mem.length > size - offset) return Fail(FLASHTOOL_E_RANGE, "beyond the unit");
  if (!phone_.PartitionHolding(unit, offset, mem.length)) return Fail(FLASHTOOL_E_RANGE, "raw write outside one partition");
  return StoreAt(unit, offset, &mem, "", mem.length, callbacks);
}

}  // namespace flashtool
