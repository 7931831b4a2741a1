// The Qualcomm session of one run: workload, port, programmer upload, Firehose bring-up,
// the task, the power command and the port closed on every path after it opened.
#include "qualcomm/qcom_device_flasher.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_provider.h"
#include "config/partition_categories.h"
#include "core/base/logger.h"
#include "core/base/safe_path.h"
#include "core/base/timing.h"
#include "package/rawprogram_config.h"
#include "qualcomm/firehose_node_values.h"

int64_t NodeSectors(const ProgramNodeStruct& node) {
  return NodeNumber(node.num_partition_sectors).value_or(0);
}

QcomDeviceFlasher::QcomDeviceFlasher(int32_t row, RowStatusSink* listWindow)
    : row(row), listWindow(listWindow), progressScale_(listWindow, &progressDone, &stopFlag) {}

bool QcomDeviceFlasher::PrepareRun(const DeviceRecord& device) {
  deviceRecord = device;
  port.device = &deviceRecord;
  port.dcb = ComPortLineSettings();
  port.timeouts = ComPortTimeouts();
  port.cancel = &stopFlag;
  sahara.port = &port;
  firehose.port = &port;
  firehose.stopFlag = &stopFlag;
  firehose.progress.slot = row;
  firehose.progress.window = &progressScale_;
  firehose.progress.progressDone = &firehoseBase_;
  firehose.progress.enabled = true;
  firehose.ClosePackage();
  if (GlobalConfig.mImageType != IMAGE_TYPE_PACKAGE) return true;
  return firehose.OpenPackage(GlobalConfig.mPackageFilePath);
}

void QcomDeviceFlasher::RowText(uint32_t code, const char* format, ...) {
  if (stopFlag.load() || !listWindow) return;
  va_list args;
  va_start(args, format);
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  listWindow->SendRowText((static_cast<uint32_t>(row) << 24) | code, text);
}

void QcomDeviceFlasher::SendPosition() {
  if (stopFlag.load() || !listWindow) return;
  listWindow->SendRowProgress((static_cast<uint32_t>(row) << 24) | ROW_PROGRESS_POS,
                              progressScale_.Scaled(progressDone));
}

void QcomDeviceFlasher::AdvanceProgress(int64_t sectors) {
  progressDone += sectors;
  SendPosition();
}

std::string QcomDeviceFlasher::ReadBackNamePart() const {
  int32_t serial = 0;
  std::memcpy(&serial, chipInfo.serialNumber, sizeof serial);
  const std::string portName = deviceRecord.portName.empty() ? "" : SafePathComponent(deviceRecord.portName);
  return portName + "_" + fmt::format("{:#x}", serial);
}

void QcomDeviceFlasher::CalculateWorkload() {
  const int32_t task = GlobalConfig.mTaskType;
  int64_t total = 0;
  for (const PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) {
    const PartitionStruct& partition = entry.Partition;
    const uint64_t mask = partition.CategoryMask;
    int64_t weight = 0;
    switch (task) {
      case TASK_TYPE_FLASH: weight = partition.FlashSelected ? 1 : 0; break;
      case TASK_TYPE_READBACK: weight = partition.ReadBackSelected ? 1 : 0; break;
      case TASK_TYPE_READBACK_LOGS: weight = (mask & CategoryBit(PARTITION_CATEGORY_LOGS)) ? 1 : 0; break;
      case TASK_TYPE_CHECK_STATUS: weight = (mask & CategoryBit(PARTITION_CATEGORY_DEVICE_STATUS)) ? 1 : 0; break;
      // Read, then written back.
      case TASK_TYPE_UPDATE_BATTERY_INFO: weight = (mask & CategoryBit(PARTITION_CATEGORY_BATTERY_INFO)) ? 2 : 0; break;
      case TASK_TYPE_CHANGE_BOARD: weight = (mask & CategoryBit(PARTITION_CATEGORY_CHANGE_BOARD)) ? 1 : 0; break;
      default: break;
    }
    if (weight == 0) continue;
    // A table that sums beyond 63 bits only fills the bar.
    for (const ProgramNodeStruct& node : entry.ProgramNodes)
      total = CheckedSum(total, CheckedProduct(weight, NodeSectors(node)).value_or(INT64_MAX)).value_or(INT64_MAX);
  }
  patchShare = task == TASK_TYPE_FLASH ? total * 5 / 100 : 0;
  total += patchShare;
  totalWorkload = total;
  // Sent even while stopping: it only sizes the bar.
  if (listWindow)
    listWindow->SendRowProgress((static_cast<uint32_t>(row) << 24) | ROW_PROGRESS_START,
                                progressScale_.SetRange(total));
  progressDone = 0;
}

bool QcomDeviceFlasher::HasSelectedProgram() {
  for (const PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) {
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
  CalculateWorkload();
  if (port.Open() != PORT_OK) {
    RowText(ROW_TEXT_ERROR, "Open Port Failed");
    return QCOM_OPEN_PORT_FAILED;
  }
  RowText(ROW_TEXT_INFO, "Start Sahara Protocol Init");
  QcomTaskResult result = stopFlag.load() ? QCOM_STOPPED : RunSession();
  // A Stop also cuts short the wait for the rest of an answer, so the step it interrupted
  // ends as failed: the run was still ended by the Stop.
  if (result != QCOM_SUCCESS && stopFlag.load()) result = QCOM_STOPPED;
  return ClosePort(result);
}

QcomTaskResult QcomDeviceFlasher::LoadProgrammer() {
  sahara.programmerSize = sahara.maxProgrammerSize;
  if (ProjectPlatform(GlobalConfig.mProjectId) != kPlatformQualcomm) return QCOM_SUCCESS;
  sahara.programmer.resize(sahara.maxProgrammerSize);
  uint64_t size = sahara.maxProgrammerSize;
  const uint32_t length =
      GlobalConfig.mDpResourceProvider.GetDp2Buf(GlobalConfig.mProjectId, sahara.programmer.data(), &size, false);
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
  if (GlobalConfig.mTaskType == TASK_TYPE_FLASH && !HasSelectedProgram()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] No program selected to Flash\n", "StartFlashQcomDevice");
    RowText(ROW_TEXT_ERROR, "No partition selected to Flash");
    return QCOM_STEP_FAILED;
  }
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
    firehose.SendPowerCommand(GlobalConfig.mRebootAfterComplete.load() ? 0 : 1);
    RowText(ROW_TEXT_DONE, "Task Complete");
  }
  return result;
}

QcomTaskResult QcomDeviceFlasher::RunTask() {
  const int32_t task = GlobalConfig.mTaskType;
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
    if ((firehose.*step.command)() != FH_SUCCESS) {
      RowText(ROW_TEXT_ERROR, "%s", step.failure);
      return QCOM_VERIFY_FAILED;
    }
  }
  return QCOM_SUCCESS;
}
