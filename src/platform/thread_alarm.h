#pragma once
// A periodic signal to the calling thread that does nothing but interrupt the blocking
// system call it is in (which then returns EINTR, or the bytes it had moved): the way to
// bound a call the kernel itself would let wait for ever, such as a write to a terminal
// whose peer takes nothing.
#include <cstdint>
#include <ctime>

class ThreadAlarm {
 public:
  // Interrupts the calling thread every `periodMs` until destroyed; Error() tells why not
  // when the system refused.
  explicit ThreadAlarm(int64_t periodMs);
  ~ThreadAlarm();
  ThreadAlarm(const ThreadAlarm&) = delete;
  ThreadAlarm& operator=(const ThreadAlarm&) = delete;

  int Error() const { return error_; }  // 0 while it runs, else the errno of the step that failed

 private:
  int error_ = 0;
  bool haveTimer_ = false;
  bool unblocked_ = false;
  timer_t timer_{};
};
