#pragma once
// What a worker reads and changes of the session's task: which task runs, how many stages
// it has and which stage is current, and the plan a Start runs. The application backs it
// with its configuration.
#include <cstdint>
#include <memory>

#include "config/run_plan.h"

class TaskSession {
 public:
  virtual ~TaskSession() = default;
  virtual int32_t TaskType() const = 0;
  // The stage count of the current task (Change Board has two, the others one).
  virtual int32_t StageCount() const = 0;
  virtual int32_t Stage() const = 0;
  // The next stage, back to 0 after the last one.
  virtual void AdvanceStage() = 0;
  // The plan of a Start, from the session as it stands now.
  virtual std::shared_ptr<const RunPlan> MakePlan() = 0;
};
