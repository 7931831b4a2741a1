#pragma once
// What one Start runs on every row, fixed when the Start is accepted: the task and its
// stage, the firmware's source, the output folder, whether the phone reboots at the end,
// and (Qualcomm) the partition table with its selections, the patches and the boot LUN.
// The engines take all of it from here, so that nothing the window changes later reaches
// a run already under way.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/task_types.h"
#include "core/records/partition_records.h"

class ChangeBoardBackups;
class ConfigProvider;
class DpResourceProvider;
struct FlashToolLibrary;

struct RunPlan {
  int32_t task = TASK_TYPE_FLASH;
  int32_t stage = TASK_STAGE_BACKUP;
  bool rebootAfterComplete = true;
  int32_t projectId = 0;
  std::string projectCode;
  int32_t imageType = IMAGE_TYPE_NONE;
  std::string packagePath;
  // Where read-backs, reports and change-board backups go.
  std::string readBackDir;
  // The tool's working folder (ends with "/").
  std::string workDir;
  std::string batteryManufactureDate;

  // The Qualcomm partition model as it stood at Start: every entry with its selection and
  // program nodes (their sizes and image files), the patches, and the LUN made bootable
  // after a Flash (-1 when the project is not a Qualcomm one).
  std::vector<PartitionEntryStruct> partitions;
  std::vector<PatchNodeStruct> patches;
  int32_t bootLun = -1;
  // Whether a Flash writes a partition table (some partition of the GPT category is
  // selected), and so ends by setting the boot LUN.
  bool flashesPartitionTable = false;

  // The MediaTek model's selections as they stood at Start, one per scatter entry in its
  // order (the entries themselves, the firmware's description, do not change in a run).
  std::vector<PartitionStruct> mediatekPartitions;
};

// What the rows of a run share that is not configuration: the change-board backup register,
// the programmers and download agents carried inside the tool and, for MediaTek rows, the
// vendor library's functions (loaded when the project was opened).
struct RunShared {
  ChangeBoardBackups* backups = nullptr;
  const DpResourceProvider* programmers = nullptr;
  const FlashToolLibrary* flashTool = nullptr;
};

// The plan of a Start from the configuration as it stands now.
std::shared_ptr<const RunPlan> MakeRunPlan(ConfigProvider& config);
// The configuration's register and resources (no vendor library).
RunShared SharedOf(ConfigProvider& config);
