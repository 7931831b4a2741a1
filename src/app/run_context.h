#pragma once
// What the rows of one Start share: the lock that runs a staged task (Change Board) on one
// row at a time, the gate that lets one success per Start advance the stage, and the count
// of successful runs.
#include <atomic>
#include <cstdint>
#include <mutex>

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

  // Before a Start: no success yet, the stage may advance once.
  void ResetForStart() {
    successCount = 0;
    stageGate = true;
    ++startNumber;
  }
};
