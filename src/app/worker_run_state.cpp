/*
 * Each method takes the one lock for its whole body, so Queue, Begin, Stop and End never
 * interleave and StopRequested always matches the state it was read with.
 */
#include "app/worker_run_state.h"

bool WorkerRunState::Queue(uint32_t start) {
  std::lock_guard<std::mutex> guard(lock_);
  // Remembering the start number refuses a second Queue for the same Start, so after run 7 ends,
  // Queue(7) returns false and changes nothing.
  if (state_ != WORKER_IDLE || startedFor_ == start) return false;
  startedFor_ = start;
  stopRequested_ = false;
  state_ = WORKER_QUEUED;
  return true;
}

bool WorkerRunState::Begin() {
  std::lock_guard<std::mutex> guard(lock_);
  if (state_ != WORKER_QUEUED) return false;
  state_ = WORKER_RUNNING;
  return true;
}

StopOutcome WorkerRunState::Stop() {
  std::lock_guard<std::mutex> guard(lock_);
  stopRequested_ = true;
  // A queued run is released at once because no thread holds it yet, whereas a running one must
  // end through End.
  if (state_ == WORKER_QUEUED) {
    state_ = WORKER_IDLE;
    return StopOutcome::RELEASED;
  }
  return state_ == WORKER_RUNNING ? StopOutcome::STOP_RUN : StopOutcome::NOTHING_TO_STOP;
}

bool WorkerRunState::StopRequested() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stopRequested_;
}

void WorkerRunState::End() {
  std::lock_guard<std::mutex> guard(lock_);
  state_ = WORKER_IDLE;
}

WorkerState WorkerRunState::State() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}
