/*
 * Sums user and system time from getrusage, in seconds, for the process or its waited-for
 * children, giving 0 when the call fails; thread time converts ThreadCpuNs nanoseconds to seconds.
 */
#include "support/process_cpu.h"

#include <sys/resource.h>

#include "core/base/time_split.h"

namespace {
double UsageSeconds(int who) {
  rusage usage{};
  if (getrusage(who, &usage) != 0) return 0;
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
}  // namespace

double ProcessCpuSeconds() { return UsageSeconds(RUSAGE_SELF); }

double ChildrenCpuSeconds() { return UsageSeconds(RUSAGE_CHILDREN); }

double ThreadCpuSeconds() { return double(ThreadCpuNs()) / 1e9; }
