/*
 * Stages wrap around: with three stages, mTaskStage goes 0, 1, 2, then back to 0. A count of zero
 * or less counts as one stage.
 */
#include "app/config_task_session.h"

int32_t ConfigTaskSession::StageCount() const {
  const int32_t task = config_.mTaskType;
  if (task < 0 || task >= kTaskTypeCount) return 1;
  return config_.mTaskStageCount[task] > 0 ? config_.mTaskStageCount[task] : 1;
}

void ConfigTaskSession::AdvanceStage() {
  const int32_t next = config_.mTaskStage + 1;
  config_.mTaskStage = next < StageCount() ? next : 0;
}
