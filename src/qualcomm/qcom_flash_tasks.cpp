// The Flash, ReadBack and ReadBack Logs tasks of the Qualcomm session: they walk the
// partition table and run the Firehose commands for the selected program entries.
#include <cstdint>
#include <string>

#include "config/partition_categories.h"
#include "config/task_selection.h"
#include "core/base/logger.h"
#include "qualcomm/firehose_node_values.h"
#include "qualcomm/qcom_device_flasher.h"

namespace {
constexpr const char* kUserdataName = "userdata";
// Compared by exact name with the entries' partition names.
constexpr const char* kBackupGptName = "BackupGPT";
constexpr const char* kNumDiskSectorsPrefix = "NUM_DISK_SECTORS-";
constexpr const char* kWriteOp = "DoFirehoseWriteParititonTask";

// Only start sectors below this are real positions.
constexpr uint64_t kStartSectorLimit = 0xFFFFFFFFull;
}  // namespace

const std::string& QcomDeviceFlasher::TargetFile(const ProgramNodeStruct& node) const {
  // Package images are named by their file inside the package, loose images by their full path.
  return plan_->imageType == IMAGE_TYPE_PACKAGE ? node.filename : node.FullFilePath;
}

QcomTaskResult QcomDeviceFlasher::MakeUserdataPartitionProgramNode(ProgramNodeStruct* out) {
  static const char* kOp = "MakeUserdataPartitionProgramNode";
  const auto& table = plan_->partitions;
  const ProgramNodeStruct* userdata = nullptr;
  // Starting at the limit means a node whose start sector is at or above it is never picked. A
  // start that is not a number parses as 0 and so wins.
  uint64_t lowest = kStartSectorLimit;
  for (const PartitionEntryStruct& entry : table) {
    if (entry.Partition.Name != kUserdataName) continue;
    for (const ProgramNodeStruct& node : entry.ProgramNodes) {
      const uint64_t start = std::strtoull(node.start_sector.c_str(), nullptr, 10);
      if (start < lowest) {
        lowest = start;
        userdata = &node;
      }
    }
  }
  if (!userdata) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to find Userdata Partition\n", kOp);
    return QCOM_NO_USERDATA;
  }
  const ProgramNodeStruct* backupGpt = nullptr;
  for (const PartitionEntryStruct& entry : table) {
    if (entry.Partition.Name != kBackupGptName) continue;
    for (const ProgramNodeStruct& node : entry.ProgramNodes) {
      // The last node on the userdata's physical partition wins when several match.
      if (node.physical_partition_number == userdata->physical_partition_number) backupGpt = &node;
    }
  }
  if (!backupGpt) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to find BackupGpt Partition\n", kOp);
    return QCOM_NO_BACKUP_GPT;
  }
  // The erase runs from the userdata start to the backup table at the disk's end.
  const uint32_t tail = static_cast<uint32_t>(NodeSectors(*backupGpt)) + static_cast<uint32_t>(lowest);
  *out = *userdata;
  out->num_partition_sectors = kNumDiskSectorsPrefix + std::to_string(tail);
  return QCOM_SUCCESS;
}

QcomTaskResult QcomDeviceFlasher::EraseWholeUserdata() {
  ProgramNodeStruct whole;
  // Either lookup failure ends the flash with a generic step failure; the specific code is only
  // logged.
  if (MakeUserdataPartitionProgramNode(&whole) != QCOM_SUCCESS) {
    RowText(ROW_TEXT_ERROR, "Failed to Check UserData Range");
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Make Full Userdata Partition\n", kWriteOp);
    return QCOM_STEP_FAILED;
  }
  RowText(ROW_TEXT_INFO, "Erasing UserData");
  if (firehose.SendEraseCommand(&whole) != FH_SUCCESS) {
    RowText(ROW_TEXT_ERROR, "Fail to Erase UserData");
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Erase Full UserData Partition\n", kWriteOp);
    return QCOM_STEP_FAILED;
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "Erase Full UserData Partition Successfull\n");
  return QCOM_SUCCESS;
}

QcomTaskResult QcomDeviceFlasher::FlashNode(const ProgramNodeStruct& node, bool eraseFirst) {
  const char* label = node.label.c_str();
  // The pointer stays valid because TargetFile returns a reference into the plan's node, not a
  // temporary.
  const char* target = TargetFile(node).c_str();
  // A node without a file is only erased. With EraseFirst, a node that has a file is erased and
  // then programmed.
  if (node.filename.empty() || eraseFirst) {
    RowText(ROW_TEXT_INFO, "Erasing %s", label);
    if (firehose.SendEraseCommand(&node) != FH_SUCCESS) {
      RowText(ROW_TEXT_ERROR, "Fail to Erase %s ", label);
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Erase Partition: %s, Range of Target File: %s\n", kWriteOp,
                       label, node.filename.c_str());
      return QCOM_STEP_FAILED;
    }
    GlobalLogger.Log(LOG_LEVEL_INFO, "Erase Partition Successfully: %s, Range of Target File: %s\n", label,
                     node.filename.c_str());
    if (node.filename.empty()) return QCOM_SUCCESS;
  }
  RowText(ROW_TEXT_INFO, "Flashing %s", label);
  if (firehose.SendProgramCommand(&node) != FH_SUCCESS) {
    RowText(ROW_TEXT_ERROR, "Fail to Flash %s ", label);
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Flash Partition: %s, Target File: %s\n", kWriteOp, label, target);
    return QCOM_STEP_FAILED;
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "Flash Partition Successfully: %s, Target File: %s\n", label, target);
  return QCOM_SUCCESS;
}

QcomTaskResult QcomDeviceFlasher::FlashPartition(const PartitionEntryStruct& entry, bool* userdataErased) {
  const PartitionStruct& partition = entry.Partition;
  if (!partition.FlashSelected) return QCOM_SUCCESS;
  // The whole-userdata erase happens once per flash, guarded by the flag. Its per-node erases
  // still follow, because FlashNode gets EraseFirst too.
  if ((partition.CategoryMask & CategoryBit(PARTITION_CATEGORY_USERDATA)) && partition.Name == kUserdataName &&
      partition.EraseFirst && !*userdataErased) {
    if (const QcomTaskResult result = EraseWholeUserdata()) return result;
    *userdataErased = true;
  }
  for (const ProgramNodeStruct& node : entry.ProgramNodes) {
    // Stop is checked before each node, so a Stop ends the task between two commands and never
    // inside one.
    if (stop.Requested()) return QCOM_STOPPED;
    if (const QcomTaskResult result = FlashNode(node, partition.EraseFirst)) return result;
    // Progress advances only after a node succeeds, by its sector count.
    AdvanceProgress(NodeSectors(node));
  }
  return QCOM_SUCCESS;
}

QcomTaskResult QcomDeviceFlasher::FlashPatches() {
  // Patches run in the plan's order after all partitions, and the first failure ends the task.
  for (const PatchNodeStruct& patch : plan_->patches) {
    const char* lun = patch.physical_partition_number.c_str();
    RowText(ROW_TEXT_INFO, "Flashing Patch %s", lun);
    if (firehose.SendPatchCommand(&patch) != FH_SUCCESS) {
      RowText(ROW_TEXT_ERROR, "Fail to flash Patch %s", lun);
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Patch %s: FileName: %s, ByteOffset: %s, Value: %s\n", kWriteOp,
                       lun, patch.filename.c_str(), patch.byte_offset.c_str(), patch.value.c_str());
      return QCOM_STEP_FAILED;
    }
    GlobalLogger.Log(LOG_LEVEL_INFO, "Flash Patch %s Successfully: FileName: %s, ByteOffset: %s, Value: %s\n", lun,
                     patch.filename.c_str(), patch.byte_offset.c_str(), patch.value.c_str());
  }
  return QCOM_SUCCESS;
}

QcomTaskResult QcomDeviceFlasher::SetBootableDrive() {
  // The boot drive is set only when the plan writes a partition table; otherwise this step
  // succeeds without a command.
  if (!plan_->flashesPartitionTable) return QCOM_SUCCESS;
  const int32_t lun = plan_->bootLun;
  RowText(ROW_TEXT_INFO, "Setting Boot Lun: %d", lun);
  if (firehose.SendSetBootableStorageDriveCommand(lun) != FH_SUCCESS) {
    RowText(ROW_TEXT_ERROR, "Failed to Set Boot Lun %d ", lun);
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Set Boot Lun: %d\n", kWriteOp, lun);
    return QCOM_STEP_FAILED;
  }
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Set Boot Lun: %d Successfully\n", kWriteOp, lun);
  return QCOM_SUCCESS;
}

// Follows the rule that FlashPartition and FlashNode use to send programs: FlashSelected entries
// in table order, and nodes with a file name. The two must stay in step for the program order
// handed to the client.
std::vector<const ProgramNodeStruct*> QcomDeviceFlasher::ProgramsWithImagesInOrder() const {
  std::vector<const ProgramNodeStruct*> order;
  for (const PartitionEntryStruct& entry : plan_->partitions) {
    if (!entry.Partition.FlashSelected) continue;
    for (const ProgramNodeStruct& node : entry.ProgramNodes) {
      if (!node.filename.empty()) order.push_back(&node);
    }
  }
  return order;
}

QcomTaskResult QcomDeviceFlasher::DoFirehoseWriteParititonTask() {
  bool userdataErased = false;
  // The scope lives for the whole task, so the client knows the order of every program that
  // follows.
  const FirehoseClient::ProgramOrderScope programs = firehose.BeginPrograms(ProgramsWithImagesInOrder());
  for (const PartitionEntryStruct& entry : plan_->partitions) {
    if (stop.Requested()) return QCOM_STOPPED;
    if (const QcomTaskResult result = FlashPartition(entry, &userdataErased)) return result;
  }
  if (stop.Requested()) return QCOM_STOPPED;
  if (const QcomTaskResult result = FlashPatches()) return result;
  if (stop.Requested()) return QCOM_STOPPED;
  // The patch share is credited only after every patch succeeded, closing the bar for this task.
  AdvanceProgress(patchShare);
  return SetBootableDrive();
}

QcomTaskResult QcomDeviceFlasher::ReadBackSelected(const char* op, bool logs) {
  // Computed once, since the chip serial and the port name do not change during the loop.
  const std::string namePart = ReadBackNamePart();
  size_t read = 0;
  for (const PartitionEntryStruct& entry : plan_->partitions) {
    if (stop.Requested()) return QCOM_STOPPED;
    if (!SelectedForTask(entry.Partition, logs ? TASK_TYPE_READBACK_LOGS : TASK_TYPE_READBACK)) continue;
    for (const ProgramNodeStruct& node : entry.ProgramNodes) {
      if (stop.Requested()) return QCOM_STOPPED;
      RowText(ROW_TEXT_INFO, "Reading %s", node.label.c_str());
      // Any nonzero outcome of FinishNodeRead becomes a generic step failure, and the remaining
      // nodes are not read.
      if (FinishNodeRead(firehose.SendReadCommand(&node, namePart), node, op, true)) return QCOM_STEP_FAILED;
      ++read;
    }
  }
  // The logs are a category of the firmware, not the user's choice: none read is no success.
  return logs && read == 0 ? NothingFound(op, "Log") : QCOM_SUCCESS;
}

QcomTaskResult QcomDeviceFlasher::DoFirehoseReadbackParititonTask() {
  return ReadBackSelected("DoFirehoseReadbackParititonTask", false);
}

QcomTaskResult QcomDeviceFlasher::DoFirehoseReadbackLogsParititonTask() {
  return ReadBackSelected("DoFirehoseReadbackLogsParititonTask", true);
}
