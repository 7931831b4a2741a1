#pragma once
// A flag one thread raises to wake another; a successful wait lowers it again.
#include <condition_variable>
#include <mutex>

class AutoResetEvent {
 public:
  void Signal();
  void Reset();
  // True when the event was raised within `ms` milliseconds (and is lowered again).
  bool WaitFor(int ms);

 private:
  std::mutex mutex_;
  std::condition_variable raised_;
  bool signalled_ = false;
};
