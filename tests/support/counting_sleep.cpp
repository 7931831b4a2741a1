/*
 * Saves the global timing and swaps its sleep for a counter; the destructor restores it.
 */
#include "support/counting_sleep.h"

CountingSleep::CountingSleep() : saved_(GlobalTiming()) {
  GlobalTiming().sleep = [this](std::chrono::milliseconds ms) {
    ++count_;
    totalMs_ += ms.count();
  };
}

CountingSleep::~CountingSleep() { GlobalTiming() = saved_; }
