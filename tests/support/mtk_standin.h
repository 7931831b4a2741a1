#pragma once
// Stand-in MediaTek phones for the vendor library (our stand-in, loaded by its own name): a
// root folder named by FLASHTOOL_SIM_ROOT while the object lives, one folder per phone built
// from a partition XML, and readers of what the library recorded.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// A partition that the phone's own table places or sizes otherwise than the firmware.
struct StandInTableChange {
  std::string name;
  uint64_t start = 0;
  uint64_t size = 0;
};

struct FlashToolLibrary;

// The stand-in library's file, and its functions as the MediaTek engine loads them.
const char* StandInLibraryPath();
const FlashToolLibrary& StandInLibrary();

struct StandInPhoneOptions {
  std::string productId = "zv6789";
  std::string node = {};              // device node tying presence to a plug; empty: always present
  std::vector<std::string> settings = {};  // extra phone.conf lines (fault switches)
  int32_t projectId = 0x20001;        // whose download agent and authentication blob it accepts
  std::vector<StandInTableChange> table = {};  // where the phone's table differs from the XML
};

struct StandInCounts {
  int64_t startups = 0;
  int64_t cleanups = 0;
  int64_t openSessions = 0;
  // The CPU time the library spent on its own work in this process (callbacks into the
  // caller left out), as of its last start-up, session change or cleanup.
  double ownCpuSeconds = 0;
};

class StandInRoot {
 public:
  StandInRoot();
  ~StandInRoot();
  StandInRoot(const StandInRoot&) = delete;
  StandInRoot& operator=(const StandInRoot&) = delete;

  // Builds phone COM<port> from the UFS partitions of a partition XML: its table and one
  // unit file per region, just long enough for the partitions of that region.
  std::filesystem::path AddPhone(int port, const std::string& partitionXml, const StandInPhoneOptions& options = {});
  void AddSetting(int port, const std::string& line) const;
  // Plugs phone COM<port> in again after a reboot sent it away (its storage stays).
  void Replug(int port) const;
  // A fault switch of the calls that no phone owns (startup, create_session, cleanup).
  void AddLibrarySetting(const std::string& line) const;

  std::filesystem::path Folder(int port) const;
  std::filesystem::path UnitPath(int port, int unit) const { return Folder(port) / ("unit" + std::to_string(unit) + ".bin"); }
  std::string UnitBytes(int port, int unit, uint64_t offset, uint64_t size) const;
  void WriteUnit(int port, int unit, uint64_t offset, const std::string& bytes) const;
  // "<call> <detail> -> <result> tid=<thread>" lines, in order.
  std::vector<std::string> Calls(int port) const;
  // Every document the phone received, byte for byte, in order.
  std::vector<std::string> Documents(int port) const;
  StandInCounts Counts() const;
  // The library's own CPU time in this process up to now: a start-up and cleanup of its
  // own have the library record it.
  double OwnCpuSecondsNow() const;

  TempDir dir;
};

// Expects the library left as a caller must leave it: every startup cleaned up, no
// session open.
void ExpectLibraryReleased(const StandInRoot& root);

// What a preloader partition of `partitionSize` bytes holds after the agent wrote `image` by
// name: the agent's 4 KiB header ("FT-SIM-PRELOADER", the image's length as 64 bits little
// endian, zeros), then the image, then zeros.
std::string StandInPreloaderArea(const std::string& image, uint64_t partitionSize);

// The SHA-256 digests of a MediaTek project's download agent and authentication blob as
// the tool's resources give them.
std::string StandInDaDigest(int32_t projectId);
// The bytes themselves (the download agent at its resource's full size).
std::vector<uint8_t> StandInDa(int32_t projectId);
std::vector<uint8_t> StandInAuth(int32_t projectId);
std::string StandInAuthDigest(int32_t projectId);
