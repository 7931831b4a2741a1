#pragma once
// One simulated phone as the library finds it on disk: a folder named for its port
// ("COM3") under the root named by FLASHTOOL_SIM_ROOT, holding phone.conf (key=value lines),
// partitions.txt (one "name unit start size" line per partition) and one backing file
// per logical unit (unit<k>.bin).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace flashtool {

inline constexpr const char* kRootVariable = "FLASHTOOL_SIM_ROOT";

struct SimPartition {
  std::string name;
  int32_t unit = 0;
  uint64_t start = 0;
  uint64_t size = 0;
};

struct CallFault {
  int32_t code = 0;
  bool once = false;
};

struct CallThrow {
  bool throws = false;
  uint32_t times = 0;    // throws at this many calls only (0: no such limit; ".once": 1)
  bool foreign = false;  // something that is no std::exception, as a library of another make throws
};

struct SimFaults {
  std::map<std::string, CallFault> calls;  // by function name without "flashtool_"
  // The same names: std::bad_alloc, or something foreign, out of the call.
  std::map<std::string, CallThrow> throwingCalls;
  std::string failCommand;                 // "CMD:..." that fails
  std::string failPartition;               // partition (or "UFS-LUA<k>") whose commands fail;
                                           // with failCommand: only that command on it
  uint32_t failNthCommand = 0;             // the n-th execute_command of a session fails (1-based)
  int32_t commandFailCode = 0;             // code of the three above (0: the default)
  std::string hwInfoReply = "normal";      // normal, empty, no_da_hw_info, dotdot, no_zero
  std::string partitionTableReply = "normal";  // normal, missing_fields
  bool scanUnterminated = false;
  bool corruptAfterWrite = false;
  bool corruptOnRead = false;
  uint64_t hangupAfterBytes = 0;  // 0: never
  uint64_t throttleBytesPerSecond = 0;  // the link's rate, as a USB link carries (0: unlimited)
  uint32_t commandDelayMs = 0;
  std::string hangCommand;  // "CMD:..." that does not return until the phone's folder holds "release"
  bool hangConnect = false;  // connect_device does not return until then either
  std::string throwCommand;  // "CMD:..." that throws std::bad_alloc out of execute_command
};

struct SimPhoneConfig {
  std::string folder;  // ends without a separator
  std::string port;    // "COM3"
  std::string productId;
  std::string daSha256;
  std::string authSha256;
  std::string node;  // device node that must exist (and not hang up) while plugged; empty: always
  std::map<int32_t, uint64_t> unitSizes;
  std::vector<SimPartition> partitions;
  uint64_t progressStep = 1 << 20;
  SimFaults faults;

  std::string UnitPath(int32_t unit) const;
  const SimPartition* FindPartition(const std::string& name) const;
  // The partition of `unit` that holds all of [offset, offset + length), or none.
  const SimPartition* PartitionHolding(int32_t unit, uint64_t offset, uint64_t length) const;
};

// The root folder, empty when the variable is not set.
std::string SimRoot();
// Reads the phone of folder `root`/`port`; nothing when it is missing or malformed.
std::optional<SimPhoneConfig> LoadPhone(const std::string& root, const std::string& port);
// The fault switches of calls not tied to one phone (startup, create_session, cleanup),
// from the root's library.conf; none when it is missing.
SimFaults LoadLibraryFaults(const std::string& root);
// The ports of every phone folder under root, by port number.
std::vector<std::string> ListPhonePorts(const std::string& root);
// "COM<n>" -> n, -1 when the text has another form.
int32_t PortNumberOf(const std::string& port);
// Strict number: decimal, or "0x" and hexadecimal digits; false on anything else.
bool ParseNumber(const std::string& text, uint64_t* out);

}  // namespace flashtool
