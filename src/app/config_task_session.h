#pragma once
// The workers' view of the task in the tool's configuration.
#include "app/task_session.h"
#include "config/config_provider.h"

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
