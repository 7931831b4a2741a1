#pragma once
// Whole Qualcomm sessions against the simulated phone: the phone (Sahara, then Firehose on
// file-backed LUNs) on a pseudo-terminal, a small firmware written as a vendor folder or as
// a package, the global configuration set for the run, a recorder of the row's status and
// the waits shrunk so that nothing sleeps for a real time-out.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/config_provider.h"
#include "core/base/row_status.h"
#include "core/base/timing.h"
#include "platform/device_record.h"
#include "qualcomm/com_port.h"
#include "sim/firehose_sim_device.h"
#include "sim/qcom_phone_sim.h"
#include "support/status_record.h"
#include "support/temp_dir.h"

// The two progress calls as a RowEvent files them, apart from the three text kinds.
inline constexpr uint32_t ROW_PROGRESS_START = 0x100;
inline constexpr uint32_t ROW_PROGRESS_POS = 0x200;

// One call the row received.
struct RowEvent {
  uint32_t code = 0;  // the text kind or one of the two progress calls
  std::string text;
  int32_t value = 0;
};

class RowRecorder : public RowStatusSink {
 public:
  void SendRowText(int32_t row, RowTextKind kind, std::string_view text) override;
  void StartRowProgress(int32_t row, int32_t range) override;
  void SendRowPosition(int32_t row, int32_t position) override;

  // "info:", "done:" or "error:" followed by the text, for every text in order.
  std::vector<std::string> Texts() const;
  std::string LastText() const;

  std::vector<RowEvent> events;
  std::vector<uint32_t> rows;  // the row of each event
  // Called after each event is recorded (a test may stop the run from here).
  std::function<void(const RowEvent&)> onEvent;

 private:
  void Record(int32_t row, RowEvent event);
};

// The LUN geometry of the simulated phones: 4096-byte sectors.
inline constexpr uint32_t kSimSectorSize = 4096;
inline constexpr uint64_t kSimLunSectors[2] = {256, 64};

class SimulatedQcomPhone {
 public:
  using Adjust = std::function<void(FirehoseSimConfig&, QcomPhoneSimConfig&)>;
  // What the phone does once its programmer's session ends (a reset, a hang-up).
  enum class AfterSession {
    kStays,  // a reset to emergency download says HELLO again on the same link
    kLeaves  // the phone leaves its link whatever ended the session, as a reset phone leaves USB
  };
  // LUN files go to folder/<name>_lun<n>.bin (kept when they exist); the port is called `portName`.
  SimulatedQcomPhone(const std::filesystem::path& folder, const std::string& name, const std::string& portName,
                     const Adjust& adjust = {}, AfterSession after = AfterSession::kStays);
  ~SimulatedQcomPhone();

  // True once a phone made with kLeaves has left its link.
  bool Left() const { return left_; }

  DeviceRecord Device() const;
  std::string LunBytes(int lun, uint64_t offset, uint64_t size) const;
  void WriteLun(int lun, uint64_t offset, const std::string& bytes) const;
  FirehoseSimRecord Record() const { return firehose_->Record(); }
  // The power command is the run's last write: the phone may still be reading it.
  std::string WaitForPowerMode() const;
  SaharaDeviceReport SaharaReport() const { return sim_->SaharaReport(); }
  // Reset (or sent a packet it has not read yet) and not said HELLO again.
  bool OwesHello() const;

 private:
  std::vector<std::string> lunPaths_;
  std::string portName_;
  std::unique_ptr<FirehoseSimDevice> firehose_;
  std::unique_ptr<QcomPhoneSim> sim_;
  std::atomic<bool> left_{false};
};

// How a firmware's package is written: with or without each file's partition digest,
// with one byte of one file's first chunk flipped before it is enciphered, and with one
// file's own digest left out of the file table.
struct QcomPackageOptions {
  bool partitionDigests = true;
  std::string damagedFile = {};
  std::string fileWithoutDigest = {};
};

// A small firmware: partition files and the rawprogram and patch texts.
struct QcomFirmware {
  std::map<std::string, std::string> files;
  std::string rawProgramXml;
  std::string patchXml;
  std::string metadataXml;  // the package's; empty: the test default for Qualcomm

  void WriteVendorFolder(const std::filesystem::path& folder) const;
  // Every file as a packaged file: stored, LZMA, enciphered and LZMA2 chunks in turn
  // (boot.img, gpt_backup0.bin, gpt_main0.bin, modem_1.bin, modem_2.bin, ...).
  std::filesystem::path WritePackage(const std::filesystem::path& folder, const QcomPackageOptions& options = {}) const;
};

// The firmware of the end-to-end runs: GPT, boot chain on LUN 1, a partition of two program
// entries, an entry without file, the status, battery and log partitions, userdata (erased
// first) and the backup GPT at the end of the disk.
QcomFirmware StandardFirmware();

// The global configuration and timing of one session test, restored afterwards.
class QcomSessionEnvironment {
 public:
  QcomSessionEnvironment();
  ~QcomSessionEnvironment();

  // Loads the partition model from a vendor folder or a package and applies the categories.
  bool LoadVendorFolder(const std::filesystem::path& folder);
  bool LoadPackage(const std::filesystem::path& package);
  PartitionEntryStruct* Partition(const std::string& name);

  TempDir dir;

 private:
  Timing savedTiming_;
  std::string imageDirectory_;
};

// The bytes a range must hold after a flash: `at` zeros, the image, then zeros to the range's end.
std::string ExpectedRange(const std::string& image, uint64_t rangeBytes, uint64_t at = 0);
// What a Flash of StandardFirmware() leaves in a flashed node's range on a simulated
// phone: the image, zeros to the end of the range, and the firmware's two GPT patches.
std::string FlashedRange(const QcomFirmware& firmware, const ProgramNodeStruct& node);
// The byte offset of a node's start on a LUN of the simulated geometry.
uint64_t NodeOffset(const ProgramNodeStruct& node);
uint64_t NodeBytes(const ProgramNodeStruct& node);
int NodeLun(const ProgramNodeStruct& node);
// Where StandardFirmware() puts zv_reserve1 on LUN 0.
inline constexpr uint64_t kStatusOffset = 40 * kSimSectorSize;

// Check Status from StandardFirmware()'s vendor folder on one simulated phone per record,
// "ttyUSB0", "ttyUSB1", ..., each holding its record where zv_reserve1 lies.
std::vector<std::unique_ptr<SimulatedQcomPhone>> CheckStatusPhones(QcomSessionEnvironment& env,
                                                                   const std::vector<std::string>& records);
// The whole content of a file written by a run (empty when there is none).
std::string FileText(const std::filesystem::path& path);
// How many entries a folder holds (0 when it does not exist).
size_t FileCount(const std::string& folder);
