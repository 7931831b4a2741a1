#include "core/base/background_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {
constexpr int kBelowOthers = 10;  // nice steps below the thread that started it
constexpr int kLowest = 19;
}  // namespace

// On Linux a thread's nice value is its own: getpriority and setpriority on its thread id
// read and lower this thread alone.
void LowerThisThreadPriority() {
  const id_t self = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, self);
  if (errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, self, std::min(now + kBelowOthers, kLowest));
}
