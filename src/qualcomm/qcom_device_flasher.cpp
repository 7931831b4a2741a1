// The Qualcomm session of one run: workload, port, programmer upload, Firehose bring-up,
// the task, the power command and the port closed on every path after it opened.
#include "qualcomm/qcom_device_flasher.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/product_table.h"
#include "config/task_selection.h"
#include "core/base/logger.h"
#include "core/base/safe_path.h"
#include "core/base/timing.h"
#include "package/dp_resources.h"
#include "package/rawprogram_config.h"
#include "qualcomm/firehose_node_values.h"

int64_t NodeSectors(const ProgramNodeStruct& node) {
  return NodeNumber(node.num_partition_sectors).value_or(0);
}

// The reporter is built with the stop, and the scale with the reporter and the done counter. Both
// take addresses of members initialised before them.
QcomDeviceFlasher::QcomDeviceFlasher(int32_t row, RowStatusSink* rowSink)
    : row(row), reporter(rowSink, row, &stop), progressScale_(&reporter, &progressDone) {}

bool QcomDeviceFlasher::PrepareRun(const DeviceRecord& device, std::shared_ptr<const RunPlan> plan,
                                   const RunShared& shared) {
  plan_ = std::move(plan);
  shared_ = shared;
  deviceRecord = device;
  port.device = &deviceRecord;
  port.dcb = ComPortLineSettings();
  port.timeouts = ComPortTimeouts();
  port.cancel = stop.Flag();
  sahara.port = &port;
  firehose.port = &port;
  firehose.stopFlag = stop.Flag();
  firehose.progress = &progressScale_;
  firehose.readBackDir = plan_->readBackDir;
  firehose.projectCode = plan_->projectCode;
  firehose.packaged = plan_->imageType == IMAGE_TYPE_PACKAGE;
  firehose.packagePath = plan_->packagePath;
  // Any package reader left from an earlier run is closed before this plan's package is opened.
  firehose.ClosePackage();
  if (!firehose.packaged) return true;
  return firehose.OpenPackage(plan_->packagePath);
}

void QcomDeviceFlasher::RowText(RowTextKind kind, const char* format, ...) {
  if (reporter.Silenced()) return;
  va_list args;
  va_start(args, format);
  char text[512];
  // Longer texts are cut at 511 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  reporter.Text(kind, text);
}

void QcomDeviceFlasher::AdvanceProgress(int64_t sectors) {
  progressDone += sectors;
  // The scale receives the running total, not the step.
  progressScale_.RunPosition(progressDone);
}

std::string QcomDeviceFlasher::ReadBackNamePart() const {
  int32_t serial = 0;
  // memcpy reads the first four serial bytes as an int without an aliasing cast. Example: bytes
  // giving 0x1234 with an empty port name yield "_0x1234".
  std::memcpy(&serial, chipInfo.serialNumber, sizeof serial);
  const std::string portName = deviceRecord.portName.empty() ? "" : SafePathComponent(deviceRecord.portName);
  return portName + "_" + fmt::format("{:#x}", serial);
}

// Sizes the progress bar for the plan's task in sectors. Only entries selected for that task
// count, and nodes with no numeric sector count add 0.
void QcomDeviceFlasher::CalculateWorkload() {
  const int32_t task = plan_->task;
  int64_t total = 0;
  for (const PartitionEntryStruct& entry : plan_->partitions) {
    if (!SelectedForTask(entry.Partition, task)) continue;
    // The battery record is read, then written back.
    const int64_t weight = task == TASK_TYPE_UPDATE_BATTERY_INFO ? 2 : 1;
    // A table that sums beyond 63 bits only fills the bar.
    for (const ProgramNodeStruct& node : entry.ProgramNodes)
      total = CheckedSum(total, CheckedProduct(weight, NodeSectors(node)).value_or(INT64_MAX)).value_or(INT64_MAX);
  }
  // Flash adds 5% for the patch step, which DoFirehoseWriteParititonTask credits after the
  // patches. Example: 1000 sectors give patchShare 50 and a total of 1050.
  patchShare = task == TASK_TYPE_FLASH ? total * 5 / 100 : 0;
  total += patchShare;
  totalWorkload = total;
  // Sent even while stopping: it only sizes the bar.
  reporter.StartProgress(progressScale_.SetRange(total));
  // Reset after the range is set, so a reused row starts its bar at zero.
  progressDone = 0;
}

bool QcomDeviceFlasher::HasSelectedProgram() const {
  for (const PartitionEntryStruct& entry : plan_->partitions) {
    // Only FlashSelected is tested here, and the nodes need not name a file: an entry that only
    // erases still counts.
    if (entry.Partition.FlashSelected && !entry.ProgramNodes.empty()) return true;
  }
  return false;
}

QcomTaskResult QcomDeviceFlasher::StartFlashQcomDevice() {
  const QcomTaskResult result = RunOnPort();
  // An idle row keeps neither the programmer nor the package reader: 255 rows must cost
  // little until they run.
  std::vector<uint8_t>().swap(sahara.programmer);
  firehose.ClosePackage();
  return result;
}

QcomTaskResult QcomDeviceFlasher::RunOnPort() {
  // Nothing of the previous phone on this row may reach this run's report.
  reserveInfo = ZvReserveInfoLib();
  RowText(ROW_TEXT_INFO, "Caculating Workload");
  // The workload is sized before the port opens, so the bar is set even when opening fails.
  CalculateWorkload();
  if (port.Open() != PORT_OK) {
    RowText(ROW_TEXT_ERROR, "Open Port Failed");
    return QCOM_OPEN_PORT_FAILED;
  }
  RowText(ROW_TEXT_INFO, "Start Sahara Protocol Init");
  // A Stop that came before the session leaves the port opened but unused; it is still closed
  // below.
  QcomTaskResult result = stop.Requested() ? QCOM_STOPPED : RunSession();
  // A Stop also cuts short the wait for the rest of an answer, so the step it interrupted
  // ends as failed: the run was still ended by the Stop.
  if (result != QCOM_SUCCESS && stop.Requested()) result = QCOM_STOPPED;
  return ClosePort(result);
}

QcomTaskResult QcomDeviceFlasher::LoadProgrammer() {
  // programmerSize starts at the maximum and is narrowed to the loaded length only on the Qualcomm
  // platform.
  sahara.programmerSize = sahara.maxProgrammerSize;
  if (ProjectPlatform(plan_->projectId) != kPlatformQualcomm) return QCOM_SUCCESS;
  sahara.programmer.resize(sahara.maxProgrammerSize);
  uint64_t size = sahara.maxProgrammerSize;
  const uint32_t length =
      shared_.programmers->GetDp2Buf(plan_->projectId, sahara.programmer.data(), &size, false);
  if (length == 0) {
    RowText(ROW_TEXT_ERROR, "Failed to Read DP File");
    return QCOM_NO_PROGRAMMER;
  }
  sahara.programmerSize = length;
  return QCOM_SUCCESS;
}

QcomTaskResult QcomDeviceFlasher::RunSession() {
  // A description that loaded no program (wrong root, swapped files) would flash nothing
  // and still end with "Task Complete": the phone is not even spoken to.
  if (plan_->task == TASK_TYPE_FLASH && !HasSelectedProgram()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] No program selected to Flash\n", "StartFlashQcomDevice");
    RowText(ROW_TEXT_ERROR, "No partition selected to Flash");
    return QCOM_STEP_FAILED;
  }
  // Task results are nonzero on failure, since QCOM_SUCCESS is 0, so each if-init returns the
  // first failure.
  if (const QcomTaskResult result = LoadProgrammer()) return result;
  if (sahara.GetChipInfo(&chipInfo) != SAHARA_OK) {
    RowText(ROW_TEXT_ERROR, "Sahara Get Chip Information Failed");
    return QCOM_CHIP_INFO_FAILED;
  }
  if (sahara.HelloAndSendImage() != SAHARA_OK) {
    RowText(ROW_TEXT_ERROR, "Sahara Hello Failed");
    return QCOM_UPLOAD_FAILED;
  }
  // The programmer needs a moment to start before it listens.
  SleepMs(GlobalTiming().saharaWaitMs);
  RowText(ROW_TEXT_INFO, "Start Firehose Protocol Init");
  if (const QcomTaskResult result = DeviceVerify()) return result;
  const QcomTaskResult result = RunTask();
  if (result == QCOM_SUCCESS) {
    // The power command is sent only after a successful task, with 0 when the plan asks to reboot
    // and 1 otherwise.
    firehose.SendPowerCommand(plan_->rebootAfterComplete ? 0 : 1);
    RowText(ROW_TEXT_DONE, "Task Complete");
  }
  return result;
}

QcomTaskResult QcomDeviceFlasher::RunTask() {
  const int32_t task = plan_->task;
  switch (task) {
    case TASK_TYPE_FLASH: return DoFirehoseWriteParititonTask();
    case TASK_TYPE_READBACK: return DoFirehoseReadbackParititonTask();
    case TASK_TYPE_READBACK_LOGS: return DoFirehoseReadbackLogsParititonTask();
    case TASK_TYPE_CHECK_STATUS: return DoFirehoseCheckDeviceStatusTask();
    case TASK_TYPE_UPDATE_BATTERY_INFO: return DoFirehoseUpdateBinfoParititonTask();
    case TASK_TYPE_CHANGE_BOARD: return DoFirehoseChangeBoardParititonTask();
    default: break;
  }
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fatal Error, Get Unhandled Task Type: %d\n", "StartFlashQcomDevice", task);
  RowText(ROW_TEXT_ERROR, "Firehose Get Unhandled Task Type");
  return QCOM_UNKNOWN_TASK;
}

QcomTaskResult QcomDeviceFlasher::ClosePort(QcomTaskResult result) {
  // A port without a handle counts as closed. A close error replaces the session's result, success
  // included.
  const int error = port.handle ? port.handle->Close() : 0;
  if (error == 0) return result;
  GlobalLogger.Log(LOG_LEVEL_ERROR, "Failed to open Close Handle, Last Error: %d\n", error);
  RowText(ROW_TEXT_ERROR, "Close Port Failed");
  return QCOM_CLOSE_PORT_FAILED;
}

QcomTaskResult QcomDeviceFlasher::DeviceVerify() {
  if (firehose.GetInitInput() != FH_SUCCESS) {
    RowText(ROW_TEXT_ERROR, "Firehose Init Failed");
    return QCOM_INIT_FAILED;
  }
  RowText(ROW_TEXT_INFO, "Firsehose Configuring");
  if (firehose.SendConfigureCommand() != FH_SUCCESS) {
    RowText(ROW_TEXT_ERROR, "Firehose Configure Command Failed");
    return QCOM_CONFIGURE_FAILED;
  }
  struct Step {
    const char* progress;
    // A member function pointer, so the three bring-up commands share one report-and-fail path.
    FirehoseResult (FirehoseClient::*command)();
    const char* failure;
  };
  static constexpr Step kSteps[] = {
      {"Firsehose Geting StorageInfo", &FirehoseClient::SendGetStorageInfoCommand, "Firehose GetStorageInfo Command Failed"},
      {"Firsehose Checking ZV Feature", &FirehoseClient::SendCheckZVFeatureCommand, "CheckZVFeature Command Failed"},
      {"Firsehose Verifying ZV Project", &FirehoseClient::SendZVProjectVerifyCommand, "Project Verify Failed"},
  };
  for (const Step& step : kSteps) {
    RowText(ROW_TEXT_INFO, "%s", step.progress);
    // Every step's failure maps to the same QCOM_VERIFY_FAILED; only the row text tells which one
    // failed.
    if ((firehose.*step.command)() != FH_SUCCESS) {
      RowText(ROW_TEXT_ERROR, "%s", step.failure);
      return QCOM_VERIFY_FAILED;
    }
  }
  return QCOM_SUCCESS;
}
