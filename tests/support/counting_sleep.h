#pragma once
// Replaces the tool's sleep with one that only counts (no real time passes) and sets the
// waits a test needs; the destructor restores the timing as it was.
#include <atomic>
#include <cstdint>

#include "core/base/timing.h"

class CountingSleep {
 public:
  CountingSleep();
  ~CountingSleep();
  CountingSleep(const CountingSleep&) = delete;
  CountingSleep& operator=(const CountingSleep&) = delete;

  int Count() const { return count_; }
  int64_t TotalMs() const { return totalMs_; }

 private:
  Timing saved_;
  std::atomic<int> count_{0};
  std::atomic<int64_t> totalMs_{0};
};
