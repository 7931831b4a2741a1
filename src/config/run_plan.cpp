/*
 * Builds the immutable RunPlan snapshot of a Start from ConfigProvider, and moves the session's
 * stage on within that configuration. MakeRunPlan copies each value so that later edits do not
 * reach a run. ConfigTaskSession reads the stage count and advances mTaskStage, and a later
 * MakePlan picks up the new stage.
 */
#include "config/run_plan.h"

#include "config/config_provider.h"
#include "config/partition_categories.h"

std::shared_ptr<const RunPlan> MakeRunPlan(ConfigProvider& config) {
  auto plan = std::make_shared<RunPlan>();
  plan->task = config.mTaskType;
  // Each atomic is loaded once, so the plan keeps the single value seen at Start.
  plan->stage = config.mTaskStage.load();
  plan->rebootAfterComplete = config.mRebootAfterComplete.load();
  plan->projectId = config.mProjectId;
  plan->projectCode = config.mProjectCode;
  plan->imageType = config.mImageType;
  plan->packagePath = config.mPackageFilePath;
  plan->readBackDir = config.mReadBackDir;
  plan->workDir = config.mWorkDir;
  plan->batteryManufactureDate = config.mBatteryManufactureDate;
  plan->partitions = config.mRawProgramConfig.PartitionTable;
  plan->patches = config.mRawProgramConfig.PatchList;
  const bool qualcomm = ProjectPlatform(config.mProjectId) == kPlatformQualcomm;
  // The boot LUN applies only to Qualcomm projects; a MediaTek id such as 0x20001 gives -1.
  plan->bootLun = qualcomm ? config.mRawProgramConfig.BootLun : -1;
  // This is true when, for example, PrimaryGPT is selected for flashing.
  plan->flashesPartitionTable = config.HasFlashSelectionInCategory(PARTITION_CATEGORY_GPT);
  plan->mediatekPartitions = config.mScatterConfig.Partitions;
  return plan;
}

RunShared SharedOf(ConfigProvider& config) { return RunShared{&config, &config.mDpResourceProvider}; }

int32_t ConfigTaskSession::StageCount() const {
  const int32_t task = config_.mTaskType;
  // A task outside 0..5 has one stage, and so does a task whose stored count is 0 or below.
  if (task < 0 || task >= kTaskTypeCount) return 1;
  return config_.mTaskStageCount[task] > 0 ? config_.mTaskStageCount[task] : 1;
}

void ConfigTaskSession::AdvanceStage() {
  // Change Board (two stages) goes 0 to 1, then 1 to 0, because 2 is not below 2. A one-stage task
  // stays at 0.
  const int32_t next = config_.mTaskStage + 1;
  config_.mTaskStage = next < StageCount() ? next : 0;
}
