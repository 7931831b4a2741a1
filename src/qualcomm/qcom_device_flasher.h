#pragma once
// Everything one run on one Qualcomm phone of a device-list row needs: the row, the port,
// the Sahara and Firehose clients, the progress counters and the device-status record.
// StartFlashQcomDevice is the whole session: workload, port, programmer upload, Firehose
// bring-up, the current task, the closing power command and the port closed again.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "config/run_plan.h"
#include "core/base/row_reporter.h"
#include "core/base/run_stop.h"
#include "package/zv_reserve_info.h"
#include "platform/device_record.h"
#include "qualcomm/com_port.h"
#include "qualcomm/firehose_client.h"
#include "qualcomm/qcom_progress_scale.h"
#include "qualcomm/sahara_client.h"

struct PartitionEntryStruct;
struct ProgramNodeStruct;

enum QcomTaskResult : int32_t {
  QCOM_SUCCESS = 0,
  QCOM_STEP_FAILED = 1,
  QCOM_STOPPED = 2,
  QCOM_OPEN_PORT_FAILED = 4,
  QCOM_CLOSE_PORT_FAILED = 5,
  QCOM_NO_PROGRAMMER = 7,
  QCOM_CHIP_INFO_FAILED = 9,
  QCOM_UPLOAD_FAILED = 10,
  QCOM_INIT_FAILED = 16,
  QCOM_CONFIGURE_FAILED = 17,
  QCOM_VERIFY_FAILED = 18,
  QCOM_NO_USERDATA = 21,
  QCOM_NO_BACKUP_GPT = 22,
  QCOM_UNKNOWN_TASK = 23,
  QCOM_NO_BACKUP_RECORD = 24,
  QCOM_UNKNOWN_STAGE = 25,
};

class QcomDeviceFlasher {
 public:
  QcomDeviceFlasher(int32_t row, RowStatusSink* rowSink);
  QcomDeviceFlasher(const QcomDeviceFlasher&) = delete;
  QcomDeviceFlasher& operator=(const QcomDeviceFlasher&) = delete;

  // Readies a run of `plan` on `device`: the record, the port settings, both clients on
  // the port, the Firehose progress target and, for a package image, the Firehose client's
  // package reader. `shared` names the backup register and the programmers; both must be
  // set. False when the package cannot be opened.
  bool PrepareRun(const DeviceRecord& device, std::shared_ptr<const RunPlan> plan, const RunShared& shared);

  // Despite its name, runs whatever task the plan names, Flash or any other.
  QcomTaskResult StartFlashQcomDevice();
  void CalculateWorkload();
  // Whether a Flash would program anything: some selected entry with a program node.
  bool HasSelectedProgram() const;
  QcomTaskResult DeviceVerify();

  // Flash, read-back and read-back logs.
  QcomTaskResult MakeUserdataPartitionProgramNode(ProgramNodeStruct* out);
  QcomTaskResult DoFirehoseWriteParititonTask();
  // The program nodes with an image that a Flash sends, in the order it sends them.
  std::vector<const ProgramNodeStruct*> ProgramsWithImagesInOrder() const;
  QcomTaskResult DoFirehoseReadbackParititonTask();
  QcomTaskResult DoFirehoseReadbackLogsParititonTask();

  // Status, battery and change board.
  QcomTaskResult DoFirehoseCheckDeviceStatusTask();
  QcomTaskResult DoFirehoseUpdateBinfoParititonTask();
  QcomTaskResult DoFirehoseChangeBoardParititonTask();
  int32_t SaveDeviceStatus();

  // Port name, "_" and the chip serial's first four bytes as "{:#x}": the part of the
  // read-back and report file names that tells phones apart. Safe as a path component.
  std::string ReadBackNamePart() const;

  const int32_t row;
  RunStop stop;
  // Silenced while `stop` is requested.
  const RowReporter reporter;
  SaharaChipInfo chipInfo;
  DeviceRecord deviceRecord;
  ComPort port;
  SaharaClient sahara;      // destroyed after the Firehose client
  FirehoseClient firehose;
  int64_t totalWorkload = 0;  // sectors
  int64_t progressDone = 0;   // sectors
  int64_t patchShare = 0;     // sectors
  ZvReserveInfoLib reserveInfo;

 private:
  QcomTaskResult RunOnPort();
  QcomTaskResult RunSession();
  QcomTaskResult LoadProgrammer();
  QcomTaskResult RunTask();
  QcomTaskResult ClosePort(QcomTaskResult result);
  QcomTaskResult ReadBackSelected(const char* op, bool logs);
  QcomTaskResult FlashPartition(const PartitionEntryStruct& entry, bool* userdataErased);
  QcomTaskResult FlashNode(const ProgramNodeStruct& node, bool eraseFirst);
  QcomTaskResult FlashPatches();
  QcomTaskResult SetBootableDrive();
  QcomTaskResult EraseWholeUserdata();
  QcomTaskResult UpdateBinfoNode(const ProgramNodeStruct& node);
  QcomTaskResult BackupNode(const ProgramNodeStruct& node, size_t ordinal);
  QcomTaskResult RestoreNode(const ProgramNodeStruct& node, size_t ordinal);
  QcomTaskResult FinishRestore(const char* op);
  // The byte size of a node touched by the service tasks, or 0 (logged, error row text)
  // when its sector size or count is not a positive number.
  uint64_t CheckedNodeBytes(const ProgramNodeStruct& node, const char* op);
  // A task that found no partition of its category did nothing: the log line and the row's
  // error name what was missing ("No <what> Partition Found"); result 1.
  QcomTaskResult NothingFound(const char* op, const char* what);
  // The same for a node read into memory: 0 also (with a log line and the row's error) when
  // it is larger than the largest partition read into memory.
  uint64_t BufferedNodeBytes(const ProgramNodeStruct& node, const char* op);
  // The image named in the flash log lines: the packaged file's name or the loose file.
  const std::string& TargetFile(const ProgramNodeStruct& node) const;

  // The outcome of a node's read or write in the service and read-back tasks: the error
  // row text and log line on failure, the success line and the node's progress otherwise.
  // `withTarget` adds the node's file name to the read lines.
  QcomTaskResult FinishNodeRead(int32_t result, const ProgramNodeStruct& node, const char* op, bool withTarget);
  QcomTaskResult FinishNodeWrite(int32_t result, const ProgramNodeStruct& node, const char* op);

  // Row texts, dropped while the stop is requested.
  void RowText(RowTextKind kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Adds a finished node's sectors and reports the position.
  void AdvanceProgress(int64_t sectors);

  // The Firehose client reports positions relative to the node it works on; the scale
  // adds the sectors done before and maps the sum into the row's progress range.
  QcomProgressScale progressScale_;
  // The run's plan (an empty one until the first PrepareRun) and what the rows share.
  std::shared_ptr<const RunPlan> plan_ = std::make_shared<const RunPlan>();
  RunShared shared_;
};

// The sectors a node counts for progress: its sector count, 0 when that is not a number.
int64_t NodeSectors(const ProgramNodeStruct& node);
