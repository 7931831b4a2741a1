/*
 * Read moves linkFreeNs_, when the wire finishes what was read, on by each read's transfer time;
 * after idle or dry gaps it restarts at now minus the slack, counting dry gaps as starved.
 */
#include "sim/link_pacer.h"

#include <algorithm>
#include <cmath>

int64_t LinkPacer::Read(int64_t nowNs, size_t bytes, LinkArrival arrival) {
  if (rate_ == 0) return 0;
  const int64_t idleUntil = nowNs - kWakeUpSlackNs;
  if (!started_) {
    linkFreeNs_ = idleUntil;
  } else if (arrival != LinkArrival::kQueued && idleUntil > linkFreeNs_) {
    if (arrival == LinkArrival::kRanDry) starvedNs_.fetch_add(idleUntil - linkFreeNs_, std::memory_order_relaxed);
    linkFreeNs_ = idleUntil;
  }
  started_ = true;
  // E.g. 4096 bytes at 1,000,000 bytes a second add 4,096,000 ns.
  linkFreeNs_ += static_cast<int64_t>(std::llround(static_cast<long double>(bytes) * 1e9L / rate_));
  return std::max<int64_t>(linkFreeNs_ - nowNs - kReadAheadNs, 0);
}

int64_t LinkPacer::UntilCarried(int64_t nowNs) const {
  return rate_ == 0 || !started_ ? 0 : std::max<int64_t>(linkFreeNs_ - nowNs, 0);
}
