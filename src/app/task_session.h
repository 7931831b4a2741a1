#pragma once
// What a worker reads and changes of the session's task: which task runs, how many stages
// it has and which stage is current. The application backs it with its configuration.
#include <cstdint>

class TaskSession {
 public:
  virtual ~TaskSession() = default;
  virtual int32_t TaskType() const = 0;
  // The stage count of the current task (Change Board has two, the others one).
  virtual int32_t StageCount() const = 0;
  virtual int32_t Stage() const = 0;
  // The next stage, back to 0 after the last one.
  virtual void AdvanceStage() = 0;
};
