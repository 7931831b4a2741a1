#include "support/process_cpu.h"

#include <sys/resource.h>
#include <time.h>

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

double ThreadCpuSeconds() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
