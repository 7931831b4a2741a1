// The six task procedures of a MediaTek row and the task around them: flash mode, the
// device's identity, the procedure of the current task type, then disconnect and close.
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "config/task_types.h"
#include "core/base/logger.h"
#include "core/base/safe_path.h"
#include "core/base/whole_file.h"
#include "mediatek/class_spfl.h"
#include "mediatek/partition_operation.h"
#include "package/binfo.h"
#include "package/scatter_config.h"

namespace {

// These are filters for the extra argument of ForEachSelected. AnyEntry passes every selected
// entry, and HasSize, used only by flashing, skips entries whose partition_size is zero.
bool AnyEntry(const ScatterPartitionEntry&) { return true; }
bool HasSize(const ScatterPartitionEntry& entry) { return entry.partition_size > 0; }

// Takes a member pointer such as &PartitionStruct::FlashSelected. An empty partition list gives
// false, so the caller skips the procedure and succeeds.
bool AnySelected(const RunPlan& plan, bool PartitionStruct::*flag) {
  for (const PartitionStruct& p : plan.mediatekPartitions) {
    if (p.*flag) return true;
  }
  return false;
}

}  // namespace

// The plan stays in mPlan for the whole run because RunAutoTask and every procedure read it. Run
// buffers are released on both the normal and the thrown path.
int32_t ClassSPFL::AutoTaskProcess(std::shared_ptr<const RunPlan> plan) {
  mPlan = std::move(plan);
  int32_t result = kSpflFail;
  try {
    result = RunAutoTask(mPlan->rebootAfterComplete);
  } catch (...) {
    // Something the library threw ends the run, not the row: the phone is let go and the
    // session closed now, as after any failure, and the row's worker reports what was thrown.
    ReleaseRunBuffers();
    EndTask(kSpflFail, mPlan->rebootAfterComplete);
    throw;
  }
  ReleaseRunBuffers();
  return result;
}

int32_t ClassSPFL::RunAutoTask(bool rebootNow) {
  // The stop flag is cleared by Start, not here: a Stop that came first still counts.
  mDeviceInfo = ZvReserveInfoLib();
  RemoveTemporaryLeftovers();
  RowText(ROW_TEXT_INFO, "EnterFlashMode");
  if (EnterFlashMode() != 0) {
    RowText(ROW_TEXT_ERROR, "EnterFlashMode Error");
    return EndTask(kSpflFail, rebootNow);
  }
  RowText(ROW_TEXT_INFO, "ReadSomeData");
  // The four reads run in this order and stop at the first nonzero result. For example, a failed
  // ReadHwInfo leaves the emmc control and the partition table unread.
  if (ReadSysProperty() != 0 || ReadHwInfo() != 0 || ReadEmmcControl() != 0 || ReadPartitionTable() != 0) {
    RowText(ROW_TEXT_ERROR, "ReadSomeData Error");
    return EndTask(kSpflFail, rebootNow);
  }
  LogSpfl(LOG_LEVEL_INFO, __LINE__, "ReadSomeData", ", succeed\n");
  CompareWithDeviceTable();
  if (RunProcedure(mPlan->task) != 0) {
    // A failed Check Status lets the phone be: it stays in flash mode with its session open
    // until it leaves or arrives again.
    if (mPlan->task == TASK_TYPE_CHECK_STATUS) return kSpflFail;
    return EndTask(kSpflFail, rebootNow);
  }
  RowText(ROW_TEXT_INFO, "DisconnectDevice");
  if (DisconnectDevice(rebootNow) != 0) {
    RowText(ROW_TEXT_ERROR, "DisconnectDevice Error");
    return EndTask(kSpflFail, rebootNow);
  }
  // On success the session is destroyed here and not through EndTask, which serves only the
  // failure paths.
  DestroySession();
  // A stop requested during an otherwise successful run reports kSpflStopped, and the done text is
  // not shown.
  if (mStop.Requested()) return kSpflStopped;
  SPFL_INFO(", succeed\n");
  RowText(ROW_TEXT_DONE, "Task Complete");
  return 0;
}

// The failure path: the phone is let go and the session closed whatever failed, the
// library throwing included, so that the next run starts from a fresh connection.
int32_t ClassSPFL::EndTask(int32_t result, bool rebootNow) {
  LogSpfl(LOG_LEVEL_ERROR, __LINE__, "AutoTaskProcess", " \n");
  CloseSession(ReleaseFor(rebootNow), CloseEnd::kKeepRefused);
  return result;
}

int32_t ClassSPFL::RunProcedure(int32_t task) {
  switch (task) {
    case TASK_TYPE_FLASH:
      // For flash and readback, an empty selection is a success with no row text. The log, status,
      // battery and change-board tasks instead fail through AnyInCategory when their category is
      // empty.
      if (!AnySelected(*mPlan, &PartitionStruct::FlashSelected)) return 0;
      RowText(ROW_TEXT_INFO, "FlashPartitions");
      return FlashPartitions();
    case TASK_TYPE_READBACK:
      if (!AnySelected(*mPlan, &PartitionStruct::ReadBackSelected)) return 0;
      RowText(ROW_TEXT_INFO, "ReadBackPartitions");
      return ReadBackPartitions();
    case TASK_TYPE_READBACK_LOGS:
      RowText(ROW_TEXT_INFO, "ReadBackLogs");
      return ReadBackLogs();
    case TASK_TYPE_CHECK_STATUS:
      RowText(ROW_TEXT_INFO, "ReadDeviceStatus");
      return ReadDeviceStatus();
    case TASK_TYPE_UPDATE_BATTERY_INFO:
      RowText(ROW_TEXT_INFO, "UpateBatteryInfomation");
      return UpdateBatteryInfo();
    case TASK_TYPE_CHANGE_BOARD:
      RowText(ROW_TEXT_INFO, "ChangeBoard");
      return ChangeBoard();
    // Task types without a procedure succeed without doing anything.
    default:
      return 0;
  }
}

// Walks the scatter entries in order, runs work on each one selected for task that also passes
// extra, and returns the first nonzero result unchanged. selectedBefore adds the image size of
// every selected entry, even those extra rejects, so the bar position skips past them. For
// example, with selected images of 10 MiB (size zero, rejected by HasSize) and 30 MiB, the second
// starts at 10 MiB.
int32_t ClassSPFL::ForEachSelected(int32_t task, bool stoppable, bool (*extra)(const ScatterPartitionEntry&),
                                   const std::function<int32_t(const ScatterPartitionEntry&)>& work) {
  const auto& entries = mDescription->Entries;
  RowRange(GetTaskTotalBytes(task, 0x7FFFFFFF) / 1024);
  uint64_t selectedBefore = 0;  // the image bytes of the selected entries before this one
  // With stoppable set, a stop request ends the walk before the next entry. The bar is still moved
  // to the end and 0 is returned.
  for (size_t i = 0; i < entries.size() && !(stoppable && mStop.Requested()); ++i) {
    const bool selected = SelectedFor(task, i);
    const uint64_t before = selectedBefore;
    // Entries beyond the end of mImageSizes add nothing to the progress base.
    if (selected && i < mImageSizes.size()) selectedBefore += mImageSizes[i];
    if (!selected || !extra(entries[i])) continue;
    const char* name = entries[i].partition_name.c_str();
    SPFL_INFO(", %s\n", name);
    mProgressBase = before;
    RowPosition(mProgressBase / 1024);
    if (const int32_t result = work(entries[i])) return result;
    // A change-board Backup writes no success line here; every other task and the Restore stage
    // do.
    if (task != TASK_TYPE_CHANGE_BOARD || mPlan->stage == TASK_STAGE_RESTORE) SPFL_INFO(", %s succeed\n", name);
  }
  mProgressBase = GetTaskTotalBytes(task, int32_t(entries.size()));
  RowPosition(mProgressBase / 1024);
  return 0;
}

// Erases each entry named misc before flashing, whether or not it is selected, and returns at the
// first failed erase.
int32_t ClassSPFL::EraseMisc() {
  for (const ScatterPartitionEntry& entry : mDescription->Entries) {
    if (entry.partition_name != "misc") continue;
    mProgressBase = 0;
    RowPosition(0);
    RowText(ROW_TEXT_INFO, entry.partition_name);
    if (const int32_t result = PartitionOperation(this, &entry).ExecuteCommandErasePartition()) {
      RowText(ROW_TEXT_ERROR, entry.partition_name + "Error(erase)");
      return result;
    }
  }
  return 0;
}

int32_t ClassSPFL::FlashEntry(const ScatterPartitionEntry& entry) {
  RowText(ROW_TEXT_INFO, entry.partition_name);
  PartitionOperation op(this, &entry);
  int32_t result = 0;
  // An entry without an image is erased instead of written. super and userdata images go through
  // ReadSimgToWriteFlash, and all other images go through ReadBinToWritePartition.
  if (!entry.HasImage()) {
    result = op.ExecuteCommandErasePartition();
  } else if (entry.partition_name == "super" || entry.partition_name == "userdata") {
    result = op.ReadSimgToWriteFlash();
  } else {
    result = op.ReadBinToWritePartition();
  }
  if (result != 0) RowText(ROW_TEXT_ERROR, entry.partition_name + "Error(Flash)");
  return result;
}

int32_t ClassSPFL::FlashPartitions() {
  // A stop requested before flashing starts ends the task with success, and nothing is erased or
  // written.
  if (mStop.Requested()) return 0;
  if (const int32_t result = EraseMisc()) return result;
  return ForEachSelected(TASK_TYPE_FLASH, true, HasSize,
                         [this](const ScatterPartitionEntry& entry) { return FlashEntry(entry); });
}

int32_t ClassSPFL::ReadEntryToFile(const ScatterPartitionEntry& entry) {
  RowText(ROW_TEXT_INFO, entry.partition_name);
  const int32_t result = PartitionOperation(this, &entry).ExecuteCmdReadPartitionToFile();
  if (result != 0) RowText(ROW_TEXT_ERROR, entry.partition_name + "Error(Read)");
  return result;
}

int32_t ClassSPFL::ReadBackPartitions() {
  return ForEachSelected(TASK_TYPE_READBACK, true, AnyEntry,
                         [this](const ScatterPartitionEntry& entry) { return ReadEntryToFile(entry); });
}

// A task whose category holds no partition would do nothing and report it done: it fails,
// and the log names the category that was missing.
bool ClassSPFL::AnyInCategory(int32_t task, const char* op, const char* category) const {
  for (size_t i = 0; i < mDescription->Entries.size(); ++i) {
    if (SelectedFor(task, i)) return true;
  }
  LogSpfl(LOG_LEVEL_ERROR, __LINE__, op, ", error: no %s partition\n", category);
  return false;
}

int32_t ClassSPFL::ReadBackLogs() {
  if (!AnyInCategory(TASK_TYPE_READBACK_LOGS, __func__, "log")) {
    RowText(ROW_TEXT_ERROR, "ReadBackLogs Error");
    return kSpflFail;
  }
  return ForEachSelected(TASK_TYPE_READBACK_LOGS, true, AnyEntry,
                         [this](const ScatterPartitionEntry& entry) { return ReadEntryToFile(entry); });
}

// decoded is set only after ReadZvReservePartition accepts the data. The status file is written
// again after each decoded entry.
int32_t ClassSPFL::ReadStatusEntry(const ScatterPartitionEntry& entry, bool* decoded) {
  std::vector<uint8_t> data;
  PartitionOperation op(this, &entry);
  if (const int32_t result = op.ExecuteCmdReadPartitionToBuffer(data)) return result;
  if (const int result = mDeviceInfo.ReadZvReservePartition(data)) {
    SPFL_ERROR(", %s error\n", entry.partition_name.c_str());
    return result;
  }
  *decoded = true;
  return SaveDeviceStatus();
}

int32_t ClassSPFL::ReadDeviceStatus() {
  bool decoded = false;
  // result starts as a failure, so an empty category fails without walking any entry.
  int32_t result = kSpflFail;
  if (AnyInCategory(TASK_TYPE_CHECK_STATUS, __func__, "device status")) {
    result = ForEachSelected(TASK_TYPE_CHECK_STATUS, false, AnyEntry, [&](const ScatterPartitionEntry& entry) {
      return ReadStatusEntry(entry, &decoded);
    });
  }
  // A run that decoded no record would show a blank record as the phone's.
  if (result == 0 && !decoded) result = kSpflFail;
  if (result != 0) RowText(ROW_TEXT_ERROR, "ReadDeviceStatus Error");
  return result;
}

int32_t ClassSPFL::SaveDeviceStatus() {
  std::vector<std::string> names, values;
  // A failing GetAttributes is only logged. Whatever names and values came back are still written.
  if (const int result = mDeviceInfo.GetAttributes(names, values)) SPFL_ERROR(", error(%d)\n", result);
  std::string report;
  // One "name: value" line is written per pair, up to the shorter of the two lists.
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) report += names[i] + ": " + values[i] + "\n";
  if (WriteWholeFile(mWorkingPath + SafeFileName(FileNamePart() + "_DeviceStatus.txt"), {{report.data(), report.size()}}) !=
      WholeFileResult::kWritten) {
    SPFL_ERROR(", error\n");
    return kSpflFail;
  }
  return 0;
}

int32_t ClassSPFL::UpdateBatteryEntry(const ScatterPartitionEntry& entry) {
  PartitionOperation op(this, &entry);
  RowText(ROW_TEXT_INFO, "Reading Battery Information");
  std::vector<uint8_t> data;
  if (const int32_t result = op.ExecuteCmdReadPartitionToBuffer(data)) return result;
  // The battery partition is changed in memory and written back from the same buffer only when
  // UpdateBinfoInformation returns 0. A nonzero return leaves the partition unwritten.
  const int updated =
      UpdateBinfoInformation(data.data(), int64_t(data.size()), mPlan->batteryManufactureDate);
  if (updated != 0) {
    SPFL_ERROR(", %s error = %d\n", entry.partition_name.c_str(), updated);
    return kSpflFail;
  }
  RowText(ROW_TEXT_INFO, "Writing Battery Information");
  return op.ExecuteCmddWritePartitionFromBuffer(data);
}

int32_t ClassSPFL::UpdateBatteryInfo() {
  // As with ReadDeviceStatus, an empty battery-information category stays a failure and shows the
  // error text.
  int32_t result = kSpflFail;
  if (AnyInCategory(TASK_TYPE_UPDATE_BATTERY_INFO, __func__, "battery information")) {
    result = ForEachSelected(TASK_TYPE_UPDATE_BATTERY_INFO, false, AnyEntry,
                             [this](const ScatterPartitionEntry& entry) { return UpdateBatteryEntry(entry); });
  }
  if (result != 0) RowText(ROW_TEXT_ERROR, "UpateBatteryInfomation Error");
  return result;
}
