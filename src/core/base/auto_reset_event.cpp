/*
 * A mutex-guarded flag paired with a condition variable: Signal raises it and wakes one waiter,
 * and a successful WaitFor consumes it.
 */
#include "core/base/auto_reset_event.h"

#include <chrono>

void AutoResetEvent::Signal() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  raised_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool AutoResetEvent::WaitFor(int ms) {
  std::unique_lock lock(mutex_);
  // The predicate also catches a signal raised before the wait began, and it ignores spurious
  // wakeups.
  if (!raised_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled_; })) {
    return false;
  }
  signalled_ = false;
  return true;
}
