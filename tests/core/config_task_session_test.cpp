/*
 * Checks that ConfigTaskSession builds each plan from the provider's current task type and stage,
 * and that AdvanceStage steps the stage around the task's stage count.
 */
#include "config/run_plan.h"

#include <gtest/gtest.h>

#include "config/config_provider.h"

namespace {

TEST(ConfigTaskSession, OnlyChangeBoardHasStagesAndTheyWrap) {
  ConfigProvider config(ConfigEnvironment{.currentDir = "/nonexistent-work-dir"});
  ConfigTaskSession session(config);
  struct Case {
    int32_t task;
    int32_t stageCount;
    std::vector<int32_t> stagesAfterEachAdvance;
  } cases[] = {
      {TASK_TYPE_CHANGE_BOARD, 2, {1, 0, 1}},
      {TASK_TYPE_FLASH, 1, {0, 0}},
      {TASK_TYPE_CHECK_STATUS, 1, {0}},
      {kTaskTypeCount, 1, {0}},  // a task outside the table cannot index past it
  };
  // For change-board the stage goes 1, 0, 1, wrapping at 2; one-stage tasks stay at 0, and a type
  // equal to kTaskTypeCount falls back to one stage.
  for (const Case& c : cases) {
    config.mTaskType = c.task;
    config.mTaskStage = 0;
    EXPECT_EQ(session.MakePlan()->task, c.task);
    EXPECT_EQ(session.StageCount(), c.stageCount) << c.task;
    std::vector<int32_t> stages;
    for (size_t i = 0; i < c.stagesAfterEachAdvance.size(); ++i) {
      session.AdvanceStage();
      stages.push_back(session.MakePlan()->stage);
    }
    EXPECT_EQ(stages, c.stagesAfterEachAdvance) << c.task;
  }
}

}  // namespace
