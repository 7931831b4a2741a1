#pragma once
// What one Start runs on every row, fixed when the Start is accepted: the task and its
// stage, the firmware's source, the output folder, whether the phone reboots at the end,
// and (Qualcomm) the partition table with its selections, the patches and the boot LUN.
// The engines take all of it from here, so that nothing the window changes later reaches
// a run already under way. Beside it, the session's task that each Start's plan is made from.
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

// What the device manager and its workers read and change of the session's task: how many
// stages it has, the move to the next one, and the plan a Start runs (the task and its
// current stage among it).
class TaskSession {
 public:
  virtual ~TaskSession() = default;
  // The stage count of the current task (Change Board has two, the others one).
  virtual int32_t StageCount() const = 0;
  // The next stage, back to 0 after the last one.
  virtual void AdvanceStage() = 0;
  // The plan of a Start, from the session as it stands now.
  virtual std::shared_ptr<const RunPlan> MakePlan() = 0;
};

// The session's task as the tool's configuration holds it.
class ConfigTaskSession : public TaskSession {
 public:
  explicit ConfigTaskSession(ConfigProvider& config) : config_(config) {}
  // A task outside the table has one stage.
  int32_t StageCount() const override;
  void AdvanceStage() override;
  std::shared_ptr<const RunPlan> MakePlan() override { return MakeRunPlan(config_); }

 private:
  ConfigProvider& config_;
};
