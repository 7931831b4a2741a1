#include "sim/link_pacer.h"

#include <algorithm>
#include <cmath>

int64_t LinkPacer::Read(int64_t nowNs, size_t bytes, bool queued) {
  if (rate_ == 0) return 0;
  if (!started_) {
    linkFreeNs_ = nowNs - kWakeUpSlackNs;
  } else if (!queued) {
    linkFreeNs_ = std::max(linkFreeNs_, nowNs - kWakeUpSlackNs);
  }
  started_ = true;
  linkFreeNs_ += static_cast<int64_t>(std::llround(static_cast<long double>(bytes) * 1e9L / rate_));
  return std::max<int64_t>(linkFreeNs_ - nowNs - kReadAheadNs, 0);
}

int64_t LinkPacer::UntilCarried(int64_t nowNs) const {
  return rate_ == 0 || !started_ ? 0 : std::max<int64_t>(linkFreeNs_ - nowNs, 0);
}
