#pragma once
// How a simulator's thread is told to stop: a flag for its loops and an event descriptor
// that wakes a poll waiting on the terminal.
#include <atomic>

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  bool Ok() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::atomic<bool>& Flag() const { return flag_; }
  // Sets the flag and wakes the waiting thread.
  void Raise();

 private:
  int fd_;
  std::atomic<bool> flag_{false};
};
