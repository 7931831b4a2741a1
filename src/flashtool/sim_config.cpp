/*
 * Reads the simulated phones from disk. LoadPhone builds a SimPhoneConfig from a port folder in
 * two steps: first the phone.conf lines (settings, unit sizes, fault switches), then the
 * partitions.txt lines, each checked against the unit sizes already read. A phone file fails as a
 * whole on its first refused line, while LoadLibraryFaults skips bad lines in library.conf.
 * PortNumberOf decides which folder names count as ports, and ParseNumber is the strict number
 * reader beneath all of them.
 */
#include "flashtool/sim_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace flashtool {
namespace {

// Any other text, including "TRUE" or "on", is false, and no value is refused.
bool ParseBool(const std::string& value) { return value == "1" || value == "true" || value == "yes"; }

bool ParseInt32(const std::string& value, int32_t* out) {
  bool negative = !value.empty() && value[0] == '-';
  uint64_t magnitude = 0;
  // The '-' is stripped before ParseNumber, so "-0x10" gives -16. Magnitudes up to 0xFFFFFFFF pass
  // and keep their 32-bit pattern, so 0xFFFFFFFF gives -1.
  if (!ParseNumber(negative ? value.substr(1) : value, &magnitude) || magnitude > 0xFFFFFFFFull) return false;
  *out = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
  return true;
}

// "<call>" or "<call>.once" after a switch's prefix: the call, and whether ".once" followed.
bool SplitOnce(const std::string& rest, std::string* call) {
  // The size test makes a bare ".once" a call of that name, not an empty one. For example,
  // "startup.once" gives "startup" and true.
  const bool once = rest.size() > 5 && rest.ends_with(".once");
  *call = once ? rest.substr(0, rest.size() - 5) : rest;
  return once;
}

// fail.<call>=<code>, fail.<call>.once=1
bool ApplyCallFault(const std::string& key, const std::string& value, SimFaults& faults) {
  std::string call;
  // The five characters dropped are "fail.". A ".once" line sets only the flag, and
  // InjectedCallFault ignores a code of 0, so a one-time failure also needs its
  // "fail.<call>=<code>" line.
  if (SplitOnce(key.substr(5), &call)) {
    faults.calls[call].once = ParseBool(value);
    return true;
  }
  // operator[] creates the entry even when the value fails to parse, but the false return still
  // refuses the line.
  return ParseInt32(value, &faults.calls[call].code);
}

// throw.<call>=1 (or =foreign), throw.<call>.once=1 (the same as .times=1),
// throw.<call>.times=<n>
bool ApplyCallThrow(const std::string& key, const std::string& value, SimFaults& faults) {
  constexpr std::string_view kTimes = ".times";
  if (key.ends_with(kTimes)) {
    uint64_t times = 0;
    if (!ParseNumber(value, &times) || times > 0xFFFFFFFFu) return false;
    // For "throw.scan_device.times", the key is 23 characters long, so the substring runs from 6
    // with length 23 - 6 - 6 = 11 and yields "scan_device".
    faults.throwingCalls[key.substr(6, key.size() - 6 - kTimes.size())].times = uint32_t(times);
    return true;
  }
  std::string call;
  const bool once = SplitOnce(key.substr(6), &call);
  CallThrow& fault = faults.throwingCalls[call];
  if (once) {
    // This sets only the limit, so throwing still needs its own "throw.<call>=1" line; ".once=0"
    // removes the limit.
    fault.times = ParseBool(value) ? 1 : 0;
  } else {
    fault.foreign = value == "foreign";
    // Any value that is neither "foreign" nor a ParseBool truth clears both flags.
    fault.throws = fault.foreign || ParseBool(value);
  }
  return true;
}

// Prefixed keys are dispatched first and the rest must match exactly. An unknown key returns
// false, which refuses a phone file but is ignored in library.conf.
bool ApplyFault(const std::string& key, const std::string& value, SimFaults& faults) {
  if (key.starts_with("fail.")) return ApplyCallFault(key, value, faults);
  if (key.starts_with("throw.")) return ApplyCallThrow(key, value, faults);
  uint64_t number = 0;
  if (key == "fail_command") faults.failCommand = value;
  else if (key == "fail_partition") faults.failPartition = value;
  else if (key == "hang_command") faults.hangCommand = value;
  else if (key == "hang_connect") faults.hangConnect = ParseBool(value);
  else if (key == "throw_command") faults.throwCommand = value;
  else if (key == "fail_nth_command") { if (!ParseNumber(value, &number)) return false; faults.failNthCommand = uint32_t(number); }
  else if (key == "command_fail_code") return ParseInt32(value, &faults.commandFailCode);
  else if (key == "hw_info_reply") faults.hwInfoReply = value;
  else if (key == "partition_table_reply") faults.partitionTableReply = value;
  else if (key == "scan_unterminated") faults.scanUnterminated = ParseBool(value);
  else if (key == "corrupt_after_write") faults.corruptAfterWrite = ParseBool(value);
  else if (key == "corrupt_on_read") faults.corruptOnRead = ParseBool(value);
  else if (key == "hangup_after_bytes") return ParseNumber(value, &faults.hangupAfterBytes);
  else if (key == "throttle_bytes_per_second") return ParseNumber(value, &faults.throttleBytesPerSecond);
  else if (key == "command_delay_ms") { if (!ParseNumber(value, &number)) return false; faults.commandDelayMs = uint32_t(number); }
  else return false;
  return true;
}

bool ApplySetting(const std::string& key, const std::string& value, SimPhoneConfig& phone) {
  if (key == "product_id") phone.productId = value;
  else if (key == "da_sha256") phone.daSha256 = value;
  else if (key == "auth_sha256") phone.authSha256 = value;
  else if (key == "node") phone.node = value;
  else if (key == "progress_step") return ParseNumber(value, &phone.progressStep) && phone.progressStep > 0;
  else if (key.starts_with("unit") && key.ends_with("_size")) {
    uint64_t unit = 0;
    // For "unit3_size", the length is 10 - 9 = 1, giving "3". Only units 0 to 7 pass, and
    // "unit_size" leaves no digits and fails.
    if (!ParseNumber(key.substr(4, key.size() - 9), &unit) || unit > 7) return false;
    return ParseNumber(value, &phone.unitSizes[int32_t(unit)]);
  } else return ApplyFault(key, value, phone.faults);
  return true;
}

// Runs `apply` on every line of the file but blank lines and comments ('#'); false when
// the file cannot be read or a line is refused.
template <typename Apply>
bool ForEachSettingLine(const std::string& path, Apply apply) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Only a '#' in the first column marks a comment; indented lines go to apply.
    if (line.empty() || line[0] == '#') continue;
    if (!apply(line)) return false;
  }
  return true;
}

bool LoadSettings(const std::string& path, SimPhoneConfig& phone) {
  return ForEachSettingLine(path, [&phone](const std::string& line) {
    // The split is at the first '=', so a value may itself hold '='. The key is not trimmed.
    const size_t eq = line.find('=');
    return eq != std::string::npos && ApplySetting(line.substr(0, eq), line.substr(eq + 1), phone);
  });
}

bool LoadPartitions(const std::string& path, SimPhoneConfig& phone) {
  return ForEachSettingLine(path, [&phone](const std::string& line) {
    std::istringstream fields(line);
    SimPartition p;
    std::string unit, start, size;
    // Fields after the size are ignored.
    if (!(fields >> p.name >> unit >> start >> size)) return false;
    uint64_t unitNumber = 0;
    if (!ParseNumber(unit, &unitNumber) || !ParseNumber(start, &p.start) || !ParseNumber(size, &p.size)) return false;
    p.unit = int32_t(unitNumber);
    auto unitSize = phone.unitSizes.find(p.unit);
    // The bound is written as a subtraction to avoid overflow. With a unit of 1000, start 900 and
    // size 200, the check 200 > 100 refuses the line. The unit must already be listed in
    // phone.conf.
    if (unitSize == phone.unitSizes.end() || p.start > unitSize->second || p.size > unitSize->second - p.start) {
      return false;
    }
    phone.partitions.push_back(p);
    return true;
  });
}

}  // namespace

bool ParseNumber(const std::string& text, uint64_t* out) {
  // "0x" alone is read as decimal and then fails the digit check.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // The digit check also refuses a sign or spaces, which strtoull would accept. Twenty decimal
  // digits can exceed the uint64 range, and strtoull reports that through errno.
  if (digits.empty() || digits.size() > (hex ? 16u : 20u)) return false;
  for (char c : digits) {
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)))) {
      return false;
    }
  }
  // errno is cleared first because strtoull sets it only on failure.
  errno = 0;
  *out = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  return errno == 0;
}

std::string SimPhoneConfig::UnitPath(int32_t unit) const { return folder + "/unit" + std::to_string(unit) + ".bin"; }

const SimPartition* SimPhoneConfig::FindPartition(const std::string& name) const {
  for (const SimPartition& p : partitions) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

const SimPartition* SimPhoneConfig::PartitionHolding(int32_t unit, uint64_t offset, uint64_t length) const {
  for (const SimPartition& p : partitions) {
    // Both tests use differences from p.start to avoid overflow. With start 100 and size 50,
    // offset 120 with length 30 fits, but length 31 does not.
    if (p.unit == unit && offset >= p.start && offset - p.start <= p.size && length <= p.size - (offset - p.start)) {
      return &p;
    }
  }
  return nullptr;
}

std::string SimRoot() {
  const char* root = std::getenv(kRootVariable);
  // Every loader here treats an empty root as having no phones and no library faults.
  return root ? root : "";
}

int32_t PortNumberOf(const std::string& port) {
  // The accepted form is "COM" and one to four digits. Leading zeros are refused, so each port has
  // exactly one spelling, and numbers above 255 are refused.
  if (port.size() < 4 || port.size() > 7 || !port.starts_with("COM")) return -1;
  uint64_t n = 0;
  const std::string digits = port.substr(3);
  if ((digits.size() > 1 && digits[0] == '0') || !ParseNumber(digits, &n) || n > 255) return -1;
  return int32_t(n);
}

std::optional<SimPhoneConfig> LoadPhone(const std::string& root, const std::string& port) {
  // The port form is checked before it is joined to the root, so only "COM<n>" folders are ever
  // read.
  if (root.empty() || PortNumberOf(port) < 0) return std::nullopt;
  SimPhoneConfig phone;
  phone.folder = root + "/" + port;
  phone.port = port;
  if (!LoadSettings(phone.folder + "/phone.conf", phone)) return std::nullopt;
  if (!LoadPartitions(phone.folder + "/partitions.txt", phone)) return std::nullopt;
  return phone;
}

SimFaults LoadLibraryFaults(const std::string& root) {
  SimFaults faults;
  std::ifstream in(root + "/library.conf");
  std::string line;
  // A missing file gives the default faults. Since '=' was found, the line is not empty when
  // line[0] is read.
  while (!root.empty() && std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && line[0] != '#') ApplyFault(line.substr(0, eq), line.substr(eq + 1), faults);
  }
  return faults;
}

std::vector<std::string> ListPhonePorts(const std::string& root) {
  std::vector<std::string> ports;
  std::error_code ec;
  if (root.empty()) return ports;
  // With the error-code form, an unreadable root yields no entries instead of throwing.
  for (const auto& item : std::filesystem::directory_iterator(root, ec)) {
    const std::string name = item.path().filename().string();
    if (PortNumberOf(name) >= 0 && item.is_directory(ec)) ports.push_back(name);
  }
  // Ports are sorted by number, so COM10 follows COM9, and ScanOnce offers the lowest free port
  // first.
  std::sort(ports.begin(), ports.end(),
            [](const std::string& a, const std::string& b) { return PortNumberOf(a) < PortNumberOf(b); });
  return ports;
}

}  // namespace flashtool
