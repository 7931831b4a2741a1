#pragma once
// What a worker reads and changes of the session's task: how many stages it has, the move
// to the next one, and the plan a Start runs (the task and its current stage among it). The application backs it
// with its configuration.
#include <cstdint>
#include <memory>

#include "config/run_plan.h"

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
