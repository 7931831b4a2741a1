#pragma once
// The life of one row's runs in one record: idle -> queued (Start) -> running (the row's
// thread takes the run) -> idle, with a Stop that may come at any point. Every transition
// is made here under one lock, so each check a run makes reads one consistent state and a
// Stop is never lost between two of them.
#include <cstdint>
#include <mutex>

enum WorkerState : int32_t {
  WORKER_QUEUED = 0,   // started, waiting for its device or for its thread
  WORKER_RUNNING = 1,
  WORKER_IDLE = 2,
};

// What a Stop found.
enum class StopOutcome {
  NOTHING_TO_STOP,  // idle
  RELEASED,         // was queued: idle now, the run will not begin
  STOP_RUN,         // running: the engine must be stopped, the run ends by itself
};

class WorkerRunState {
 public:
  // Start number `start`: an idle worker not yet started for it is queued, with any earlier
  // stop forgotten. False (no change) otherwise.
  bool Queue(uint32_t start);
  // The row's thread takes the queued run. False when there is none (released by a Stop,
  // or a second message for the same run).
  bool Begin();
  // A Stop, from any thread.
  StopOutcome Stop();
  // Whether a Stop came since the run was queued.
  bool StopRequested() const;
  // The run is over.
  void End();
  WorkerState State() const;

 private:
  mutable std::mutex lock_;
  WorkerState state_ = WORKER_IDLE;
  bool stopRequested_ = false;
  uint32_t startedFor_ = 0;  // the Start it was last queued for
};
