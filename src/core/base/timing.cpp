/*
 * Keeps the single Timing instance and sends every sleep through its replaceable sleep function.
 */
#include "core/base/timing.h"

#include <thread>

Timing& GlobalTiming() {
  static Timing timing;
  return timing;
}

void SleepMs(int64_t ms) {
  // A zero or negative wait returns at once, so a replaced sleep never receives one.
  if (ms <= 0) return;
  const auto& sleep = GlobalTiming().sleep;
  if (sleep) {
    sleep(std::chrono::milliseconds(ms));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
