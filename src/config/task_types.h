#pragma once
// The session's enumerations: which task runs, its stage, where the firmware came from and
// what the reachability check found. All are stored as 32-bit integers in the configuration.
#include <cstdint>

// The current task (mode); indexes the task names and stage counts.
enum TaskType : int32_t {
  TASK_TYPE_FLASH = 0,
  TASK_TYPE_READBACK = 1,
  TASK_TYPE_READBACK_LOGS = 2,
  TASK_TYPE_CHECK_STATUS = 3,
  TASK_TYPE_UPDATE_BATTERY_INFO = 4,
  TASK_TYPE_CHANGE_BOARD = 5,
};
inline constexpr int kTaskTypeCount = 6;

// Change Board runs in two stages; every other task has the single stage 0.
enum TaskStage : int32_t {
  TASK_STAGE_BACKUP = 0,
  TASK_STAGE_RESTORE = 1,
};
inline constexpr int kChangeBoardStageCount = 2;

enum ImageType : int32_t {
  IMAGE_TYPE_NONE = 0,
  IMAGE_TYPE_PACKAGE = 1,  // a package image file
  IMAGE_TYPE_BULK = 2,     // loose vendor files in the working folder
};

enum NetworkState : int32_t {
  NETWORK_STATE_INTRANET = 0,    // the intranet host answered
  NETWORK_STATE_PUBLIC = 1,      // only public hosts answered
  NETWORK_STATE_NO_ANSWER = 2,   // no host answered, or the check has not run yet
};
