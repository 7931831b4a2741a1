#pragma once
// The one stop of a row's runs: set by Stop from any thread, read by every step of the
// run and by its row reporter; cleared before the next Start.
#include <atomic>

class RunStop {
 public:
  void Request() { requested_.store(true); }
  void Clear() { requested_.store(false); }
  bool Requested() const { return requested_.load(); }
  // For a transfer that polls a flag of its own (the serial port's cancel).
  const std::atomic<bool>* Flag() const { return &requested_; }

 private:
  std::atomic<bool> requested_{false};
};
