#pragma once
// The step a row's run is in, readable from any thread: a step that never ends (a call into
// a closed library that does not return) can then be named to the user while the run
// waits in it.
#include <mutex>
#include <string>

class StepInProgress {
 public:
  // Names the step for as long as it lives.
  class Scope {
   public:
    Scope(StepInProgress& step, std::string name) : step_(step) { step_.Set(std::move(name)); }
    ~Scope() { step_.Set({}); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    StepInProgress& step_;
  };

  // The step's name; empty between steps.
  std::string Name() const {
    std::lock_guard<std::mutex> guard(lock_);
    return name_;
  }

 private:
  void Set(std::string name) {
    std::lock_guard<std::mutex> guard(lock_);
    name_ = std::move(name);
  }

  mutable std::mutex lock_;
  std::string name_;
};
