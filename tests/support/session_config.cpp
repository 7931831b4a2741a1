/*
 * Sets and resets fields of the process-wide GlobalConfig for session tests, and builds each run's
 * plan and shared data from it. Both therefore see whatever the configuration holds at the moment
 * of the call.
 */
#include "support/session_config.h"

#include <ctime>

#include "config/config_provider.h"
#include "support/mtk_standin.h"

void SetSessionTestConfig(int32_t projectId, const std::string& projectCode, const std::filesystem::path& readBackDir) {
  GlobalConfig.mProjectId = projectId;
  GlobalConfig.mProjectCode = projectCode;
  GlobalConfig.mReadBackDir = readBackDir.string();
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  GlobalConfig.mTaskStage = TASK_STAGE_BACKUP;
  GlobalConfig.mRebootAfterComplete = true;
  GlobalConfig.mImageType = IMAGE_TYPE_BULK;
  // The date and the time it comes from agree, as after a choice in the battery dialog.
  std::tm noon = {};
  noon.tm_year = 2024 - 1900;
  noon.tm_mon = 2;
  noon.tm_mday = 15;
  noon.tm_hour = 12;
  // A tm_isdst of -1 lets mktime decide daylight saving from the current time-zone rules, so the
  // stored time is local noon under whatever TZ is set.
  noon.tm_isdst = -1;
  GlobalConfig.SetBatteryManufactureTime(std::mktime(&noon));
}

void ResetSessionTestConfig() {
  GlobalConfig.RemoveBackupFiles();
  GlobalConfig.mProjectId = 0;
  GlobalConfig.mProjectCode.clear();
  // The read-back folder returns to its default name instead of staying inside the test's folder.
  GlobalConfig.mReadBackDir = GlobalConfig.mReadBackDirName;
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  GlobalConfig.mTaskStage = TASK_STAGE_BACKUP;
  GlobalConfig.mImageType = IMAGE_TYPE_NONE;
  GlobalConfig.mPackageFilePath.clear();
  GlobalConfig.mBatteryManufactureDate.clear();
  GlobalConfig.mBatteryManufactureTime = 0;
}

std::shared_ptr<const RunPlan> SessionPlan() { return MakeRunPlan(GlobalConfig); }

RunShared SessionShared() {
  RunShared shared = SharedOf(GlobalConfig);
  shared.flashTool = &StandInLibrary();
  return shared;
}
