#pragma once
// Records device events delivered on another thread, and waits (bounded) until enough came.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/device_event_source.h"

class EventRecorder {
 public:
  DeviceEventCallback Callback() {
    return [this](const DeviceEvent& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(e);
      cv_.notify_all();
    };
  }

  // The events once there are at least `count`, or what came within a generous bound.
  std::vector<DeviceEvent> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    return events_;
  }

  std::vector<DeviceEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<DeviceEvent> events_;
};
