// The service tasks of the Qualcomm session: Check Status (device-information record and
// its report), Update Battery Info (battery record read, dated and written back) and
// Change Board (board partitions backed up into enciphered files, then restored).
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "config/change_board_backups.h"
#include "config/task_selection.h"
#include "core/base/logger.h"
#include "core/base/partition_buffer_limit.h"
#include "core/base/safe_path.h"
#include "core/base/whole_file.h"
#include "package/binfo.h"
#include "qualcomm/firehose_node_values.h"
#include "qualcomm/qcom_device_flasher.h"

namespace {
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005);
constexpr const char* kStatusOp = "DoFirehoseCheckDeviceStatusTask";
constexpr const char* kBinfoOp = "DoFirehoseUpdateBinfoParititonTask";
constexpr const char* kChangeBoardOp = "DoFirehoseChangeBoardParititonTask";

}  // namespace

// Returns the node's byte size from RangeBytes, or 0 after logging and showing an error. Callers
// treat 0 as the only failure value, so a valid size can never be 0.
uint64_t QcomDeviceFlasher::CheckedNodeBytes(const ProgramNodeStruct& node, const char* op) {
  // An absent value becomes 0 and is then rejected by the checks below.
  const int64_t sectorSize = NodeNumber(node.SECTOR_SIZE_IN_BYTES).value_or(0);
  const int64_t sectors = NodeNumber(node.num_partition_sectors).value_or(0);
  // A range beyond 63 bits is no partition a phone has.
  const std::optional<int64_t> bytes = RangeBytes(node);
  // The sector size is tested first, so a node with both fields bad is reported as a sector size
  // failure. A missing byte range is reported as a sector count failure.
  const char* failure = sectorSize <= 0           ? "[%s] Failed to Get Partition Sector Size: %s\n"
                        : sectors <= 0 || !bytes ? "[%s] Failed to Get Partition Sector Count: %s\n"
                                                 : nullptr;
  if (!failure) return static_cast<uint64_t>(*bytes);
  GlobalLogger.Log(LOG_LEVEL_ERROR, failure, op, node.label.c_str());
  RowText(ROW_TEXT_ERROR, "Invalid Partition Size %s ", node.label.c_str());
  return 0;
}

// Adds a cap for callers that read a whole partition into memory. A size above
// kMaxPartitionBufferBytes is logged and turned into 0, the same failure value CheckedNodeBytes
// gives.
uint64_t QcomDeviceFlasher::BufferedNodeBytes(const ProgramNodeStruct& node, const char* op) {
  const uint64_t bytes = CheckedNodeBytes(node, op);
  if (bytes <= kMaxPartitionBufferBytes) return bytes;
  GlobalLogger.Log(LOG_LEVEL_ERROR,
                   "[%s] Partition %s of %llu bytes is larger than the largest partition read into memory (%llu bytes)\n",
                   op, node.label.c_str(), static_cast<unsigned long long>(bytes),
                   static_cast<unsigned long long>(kMaxPartitionBufferBytes));
  RowText(ROW_TEXT_ERROR, "Invalid Partition Size %s ", node.label.c_str());
  return 0;
}

// Turns a Firehose read result into a task result, and names the target file in the log only when
// withTarget is set. Callers treat any nonzero result as failure.
QcomTaskResult QcomDeviceFlasher::FinishNodeRead(int32_t result, const ProgramNodeStruct& node, const char* op,
                                                 bool withTarget) {
  const char* label = node.label.c_str();
  const char* target = node.filename.c_str();
  if (result != FH_SUCCESS) {
    RowText(ROW_TEXT_ERROR, "Fail to read %s ", label);
    if (withTarget)
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to ReadBack Partition: %s, Target File: %s\n", op, label, target);
    else
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to ReadBack Partition: %s\n", op, label);
    return QCOM_STEP_FAILED;
  }
  if (withTarget)
    GlobalLogger.Log(LOG_LEVEL_INFO, "ReadBack Partition Successfully: %s, Target File: %s\n", label, target);
  else
    GlobalLogger.Log(LOG_LEVEL_INFO, "ReadBack Partition Successfully: %s\n", label);
  // Progress advances by the node's sectors only after a successful read, so a failed node leaves
  // the bar where it was.
  AdvanceProgress(NodeSectors(node));
  return QCOM_SUCCESS;
}

// The write-side twin of FinishNodeRead: it logs the outcome and advances progress by the node's
// sectors only on success.
QcomTaskResult QcomDeviceFlasher::FinishNodeWrite(int32_t result, const ProgramNodeStruct& node, const char* op) {
  const char* label = node.label.c_str();
  if (result != FH_SUCCESS) {
    RowText(ROW_TEXT_ERROR, "Fail to Flash %s ", label);
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Flash Partition: %s\n", op, label);
    return QCOM_STEP_FAILED;
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "Flash Partition Successfully: %s\n", label);
  AdvanceProgress(NodeSectors(node));
  return QCOM_SUCCESS;
}

// Reads each node of every partition selected for Check Status into one reused buffer and hands it
// to reserveInfo for decoding. The first failure of any kind ends the task, and the report is
// saved only after the loop.
QcomTaskResult QcomDeviceFlasher::DoFirehoseCheckDeviceStatusTask() {
  RowText(ROW_TEXT_INFO, "Reading Device Status");
  std::vector<uint8_t> buffer;
  bool decoded = false;
  for (const PartitionEntryStruct& entry : plan_->partitions) {
    if (!SelectedForTask(entry.Partition, TASK_TYPE_CHECK_STATUS)) continue;
    for (const ProgramNodeStruct& node : entry.ProgramNodes) {
      if (stop.Requested()) return QCOM_STOPPED;
      // Size 0 means CheckedNodeBytes or the buffer cap rejected the node, and both have already
      // logged.
      uint64_t size = BufferedNodeBytes(node, kStatusOp);
      if (size == 0) return QCOM_STEP_FAILED;
      try {
        // resize throws on a size the allocator cannot meet. Catching it turns that into an
        // ordinary step failure.
        buffer.resize(size);
      } catch (const std::exception&) {
        GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Allocate Buffer\n", kStatusOp);
        RowText(ROW_TEXT_ERROR, "Fail to Allocate Buffer");
        return QCOM_STEP_FAILED;
      }
      if (FinishNodeRead(firehose.SendReadCommand(&node, buffer.data(), &size), node, kStatusOp, true))
        return QCOM_STEP_FAILED;
      // Stop is checked again after the read, so a stop requested during a long read skips the
      // decode.
      if (stop.Requested()) return QCOM_STOPPED;
      // A nonzero result from ReadZvReservePartition is the library's error code, and the task
      // fails with it logged.
      if (const int error = reserveInfo.ReadZvReservePartition(buffer)) {
        GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] ZvReserveInfoLib failed to Decrypt information, Error: %d\n", kStatusOp,
                         error);
        RowText(ROW_TEXT_ERROR, "Fail to Decrypt Device Status");
        return QCOM_STEP_FAILED;
      }
      decoded = true;
    }
  }
  // Without a record read from this phone there is nothing to report.
  if (!decoded) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] No Device Status Partition Read\n", kStatusOp);
    RowText(ROW_TEXT_ERROR, "No Device Status Found");
    return QCOM_STEP_FAILED;
  }
  if (SaveDeviceStatus() != 0) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Failed to Save Device Status Report\n", kStatusOp);
    RowText(ROW_TEXT_ERROR, "Fail to Save Device Status Report");
    return QCOM_STEP_FAILED;
  }
  return QCOM_SUCCESS;
}

// Writes the attributes as "key: value" lines to a file named from ReadBackNamePart inside
// plan_->readBackDir, creating the folder if it is missing. Returns 0 on success and kEFail on any
// failure.
int32_t QcomDeviceFlasher::SaveDeviceStatus() {
  static const char* kOp = "SaveDeviceStatus";
  std::vector<std::string> keys;
  std::vector<std::string> values;
  if (const int error = reserveInfo.GetAttributes(keys, values)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Get Device Status Attributes, Error: %d\n", kOp, error);
    return kEFail;
  }
  const std::string folder = plan_->readBackDir;
  // The error_code overloads keep filesystem errors from throwing. The is_directory test after
  // creation decides the outcome.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) std::filesystem::create_directories(folder, error);
  // Never fall back to another folder: the report belongs beside the read-back files.
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Create Folder: %s\n", kOp, folder.c_str());
    return kEFail;
  }
  // SafeFileName is applied to the whole name, so the part from ReadBackNamePart cannot steer the
  // path outside the folder.
  const std::string path = folder + "/" + SafeFileName(ReadBackNamePart() + "_DeviceStatus.txt");
  std::string report;
  // values is indexed by the keys' positions, so it must hold at least as many entries as keys.
  for (size_t i = 0; i < keys.size(); ++i) report += keys[i] + ": " + values[i] + "\n";
  switch (WriteWholeFile(path, {{report.data(), report.size()}})) {
    case WholeFileResult::kWritten:
      return 0;
    case WholeFileResult::kOpenFailed:
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Open Report File failed\n", kOp);
      return kEFail;
    // kWriteFailed has no log line of its own and falls through to the kEFail below.
    case WholeFileResult::kWriteFailed:
      break;
  }
  return kEFail;
}

// Reads one battery-info node into a heap buffer, lets UpdateBinfoInformation change it with the
// plan's battery manufacture date, then programs that same buffer back onto the node.
QcomTaskResult QcomDeviceFlasher::UpdateBinfoNode(const ProgramNodeStruct& node) {
  uint64_t size = BufferedNodeBytes(node, kBinfoOp);
  if (size == 0) return QCOM_STEP_FAILED;
  const char* label = node.label.c_str();
  // The nothrow form yields null instead of throwing, and that null is checked next.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
  if (!buffer) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Allocate Buffer\n", kBinfoOp);
    RowText(ROW_TEXT_ERROR, "Fail to Allocate Buffer");
    return QCOM_STEP_FAILED;
  }
  if (FinishNodeRead(firehose.SendReadCommand(&node, buffer.get(), &size), node, kBinfoOp, false))
    return QCOM_STEP_FAILED;
  const int error =
      UpdateBinfoInformation(buffer.get(), static_cast<int64_t>(size), plan_->batteryManufactureDate);
  if (error != 0) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] ZVBinfoLib failed to update information, Error: %d\n", kBinfoOp, error);
    RowText(ROW_TEXT_ERROR, "Fail to Update Battery Information");
    return QCOM_STEP_FAILED;
  }
  // Stop is honoured after the update and before the write begins, so a stop never leaves a write
  // that this node started.
  if (stop.Requested()) return QCOM_STOPPED;
  RowText(ROW_TEXT_INFO, "Flashing %s", label);
  return FinishNodeWrite(firehose.SendProgramCommand(&node, buffer.get(), &size), node, kBinfoOp);
}

// Logs and shows "No <what> Partition Found" for a task that matched no nodes. It always returns
// QCOM_STEP_FAILED.
QcomTaskResult QcomDeviceFlasher::NothingFound(const char* op, const char* what) {
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] No %s Partition Found\n", op, what);
  RowText(ROW_TEXT_ERROR, "No %s Partition Found", what);
  return QCOM_STEP_FAILED;
}

// Updates every node of each selected partition in turn and stops at the first nonzero result.
QcomTaskResult QcomDeviceFlasher::DoFirehoseUpdateBinfoParititonTask() {
  RowText(ROW_TEXT_INFO, "Reading Battery Infomation");
  size_t stamped = 0;
  for (const PartitionEntryStruct& entry : plan_->partitions) {
    if (!SelectedForTask(entry.Partition, TASK_TYPE_UPDATE_BATTERY_INFO)) continue;
    for (const ProgramNodeStruct& node : entry.ProgramNodes) {
      if (stop.Requested()) return QCOM_STOPPED;
      if (const QcomTaskResult result = UpdateBinfoNode(node)) return result;
      ++stamped;
    }
  }
  // A plan that selects no battery nodes fails instead of reporting a success that changed
  // nothing.
  return stamped == 0 ? NothingFound(kBinfoOp, "Battery Information") : QCOM_SUCCESS;
}

// Draws a key, IV and file name with record.Randomize, rejecting any name the shared register
// reports as in use. It then reads the partition encrypted into that file.
QcomTaskResult QcomDeviceFlasher::BackupNode(const ProgramNodeStruct& node, size_t ordinal) {
  const char* label = node.label.c_str();
  PartitionEncryptInfo record;
  record.PartitionName = node.label;
  // Names are drawn against the shared backup register and its read-back folder.
  ChangeBoardBackups& backups = *shared_.backups;
  if (!record.Randomize([&backups](std::string_view name) { return backups.BackupNameInUse(name); })) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Make Backup Key: %s\n", kChangeBoardOp, label);
    RowText(ROW_TEXT_ERROR, "Fail to read %s ", label);
    return QCOM_STEP_FAILED;
  }
  // The 32-byte key and 16-byte IV lengths match those RestoreNode passes, so the two must change
  // together.
  const int32_t read = firehose.SendReadCommandAndEncrypt(&node, record.Key, 32, record.Iv, 16, record.FileName);
  if (FinishNodeRead(read, node, kChangeBoardOp, false)) {
    // A partial file that no record names can never be restored.
    std::error_code error;
    // The file is deleted and no record is put in the register. The error_code overload keeps a
    // failed removal from throwing, and the step fails either way.
    std::filesystem::remove(std::filesystem::path(plan_->readBackDir) / record.FileName, error);
    return QCOM_STEP_FAILED;
  }
  // The record is registered under the node's label and ordinal only after a successful read. This
  // is the key RestoreNode looks up.
  backups.PutBackupInfo(record, ordinal);
  return QCOM_SUCCESS;
}

// Looks up the backup by label and ordinal. A missing record returns QCOM_NO_BACKUP_RECORD, which
// is distinct from a step failure, and nothing is written.
QcomTaskResult QcomDeviceFlasher::RestoreNode(const ProgramNodeStruct& node, size_t ordinal) {
  const char* label = node.label.c_str();
  PartitionEncryptInfo record;
  if (!shared_.backups->FindBackupInfo(node.label, ordinal, &record)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Find Backup Partition: %s\n", kChangeBoardOp, label);
    RowText(ROW_TEXT_ERROR, "No Backup of %s ", label);
    return QCOM_NO_BACKUP_RECORD;
  }
  RowText(ROW_TEXT_INFO, "Flashing %s", label);
  return FinishNodeWrite(
      firehose.SendProgramCommandAndDecrypt(&node, record.Key, 32, record.Iv, 16, record.FileName), node,
      kChangeBoardOp);
}

// Runs Backup or Restore, chosen by plan_->stage, over every node of the selected partitions,
// stopping at the first failure. After a Restore it deletes the backup files only if every
// registered entry was restored. An unknown stage fails before any node is touched.
QcomTaskResult QcomDeviceFlasher::DoFirehoseChangeBoardParititonTask() {
  RowText(ROW_TEXT_INFO, "Reading Change Board relative partitions");
  const int32_t stage = plan_->stage;
  if (stage != TASK_STAGE_BACKUP && stage != TASK_STAGE_RESTORE) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Unknown Stage of Change Board\n");
    RowText(ROW_TEXT_ERROR, "Unknown Stage of Change Board");
    return QCOM_UNKNOWN_STAGE;
  }
  std::map<std::string, size_t> entriesDone;
  size_t nodesDone = 0;
  for (const PartitionEntryStruct& entry : plan_->partitions) {
    if (!SelectedForTask(entry.Partition, TASK_TYPE_CHANGE_BOARD)) continue;
    for (const ProgramNodeStruct& node : entry.ProgramNodes) {
      if (stop.Requested()) return QCOM_STOPPED;
      // Only the size check is done here, without the memory cap, because Backup and Restore
      // stream through files instead of a buffer.
      if (CheckedNodeBytes(node, kChangeBoardOp) == 0) return QCOM_STEP_FAILED;
      // Each entry of a partition has its own backup, found by its place among them.
      size_t& ordinal = entriesDone[node.label];
      const QcomTaskResult result = stage == TASK_STAGE_BACKUP ? BackupNode(node, ordinal) : RestoreNode(node, ordinal);
      if (result != QCOM_SUCCESS) return result;
      // The ordinal advances only after success. A failure has already returned, so the counts
      // show only completed nodes.
      ++ordinal;
      ++nodesDone;
    }
  }
  // The files are the only copy of the old board's data: they go only when every one of
  // them went back onto this phone.
  for (const auto& [partition, entries] : shared_.backups->BackupEntryCounts()) {
    // On Backup every partition is skipped. On Restore, operator[] gives 0 for a registered
    // partition the plan never reached. For example, X registered with 2 entries but restored once
    // gives 1 < 2, so the files are kept and the task fails.
    if (stage != TASK_STAGE_RESTORE || entriesDone[partition] >= entries) continue;
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Backup of Partition not Restored, Backup Files Kept: %s\n", kChangeBoardOp,
                     partition.c_str());
    RowText(ROW_TEXT_ERROR, "Not Restored %s, Backup Kept", partition.c_str());
    return QCOM_STEP_FAILED;
  }
  // A Backup that kept nothing would leave the Restore on the new board nothing to restore.
  if (nodesDone == 0) return NothingFound(kChangeBoardOp, "Change Board");
  // Backup files are deleted only on Restore, and only after the count check and the empty-run
  // check have both passed.
  if (stage == TASK_STAGE_RESTORE) shared_.backups->RemoveBackupFiles();
  return QCOM_SUCCESS;
}
