#pragma once
// What the rows of one Start share: its plan, the lock that runs a staged task (Change
// Board) on one row at a time, the gate that lets one success per Start advance the stage,
// and the count of successful runs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "config/run_plan.h"

// A mutex that knows how many rows wait for it (for a view of the queue, and for tests
// that must tell a row waiting its turn from a row that is slow to start).
class RunLock {
 public:
  void lock() {
    ++waiting_;
    mutex_.lock();
    --waiting_;
  }
  void unlock() { mutex_.unlock(); }
  int32_t Waiting() const { return waiting_; }

 private:
  std::mutex mutex_;
  std::atomic<int32_t> waiting_{0};
};

struct RunContext {
  RunLock runLock;
  std::atomic<bool> stageGate{true};
  std::atomic<int32_t> successCount{0};
  std::atomic<uint32_t> startNumber{0};  // counts the Starts; a row runs once per Start

  // Before a Start: its plan, no success yet, the stage may advance once.
  void ResetForStart(std::shared_ptr<const RunPlan> plan) {
    {
      std::lock_guard<std::mutex> guard(planLock_);
      plan_ = std::move(plan);
    }
    successCount = 0;
    stageGate = true;
    ++startNumber;
  }
  // The plan of the current Start (an empty one before the first).
  std::shared_ptr<const RunPlan> Plan() const {
    std::lock_guard<std::mutex> guard(planLock_);
    return plan_;
  }

 private:
  mutable std::mutex planLock_;
  std::shared_ptr<const RunPlan> plan_ = std::make_shared<const RunPlan>();
};
