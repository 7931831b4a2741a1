/*
 * Holds the process-wide sums and reads the calling thread's CPU clock in nanoseconds.
 */
#include "core/base/time_split.h"

#include <time.h>

TimeSplit& GlobalTimeSplit() {
  static TimeSplit split;
  return split;
}

int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
