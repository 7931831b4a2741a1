/*
 * Reports arrivals and removals of USB disks and serial ports by polling. Start takes a baseline
 * snapshot on the caller's thread and then starts a worker thread. Each interval, the worker takes
 * a new snapshot and diffs it against the previous one: keys found only in the old one become
 * removals, keys found only in the new one become arrivals. Stop sets stopping_ under the mutex
 * and signals the condition variable, so the wait ends early, then joins the worker. The callback
 * always runs on the worker thread.
 */
#include "platform/polling_event_source.h"

#include <chrono>

#include "core/base/timing.h"
#include "platform/sysfs_devices.h"
#include "core/base/tool_thread.h"

PollingEventSource::PollingEventSource(PlatformPaths paths) : paths_(std::move(paths)) {}

PollingEventSource::~PollingEventSource() { Stop(); }

bool PollingEventSource::Start(DeviceEventCallback onEvent) {
  // Refuses a second Start while the worker runs, and refuses an empty callback.
  if (thread_.joinable() || !onEvent) return false;
  onEvent_ = std::move(onEvent);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared so that Start works again after a Stop.
    stopping_ = false;
  }
  // The first snapshot is taken here, so that whatever changes after Start is reported.
  thread_ = StartToolThread([this, first = Take()]() mutable { Run(std::move(first)); });
  return true;
}

void PollingEventSource::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Safe to call when never started; the destructor relies on this.
  if (thread_.joinable()) thread_.join();
}

PollingEventSource::Snapshot PollingEventSource::Take() const {
  Snapshot snap;
  for (const char* subsystem : {kBlockSubsystem, kTtySubsystem}) {
    for (const auto& dev : EnumClassDevices(paths_, subsystem)) {
      // Devices not on USB are never reported.
      if (!dev.onUsb) continue;
      snap[dev.subsystem + "\n" + dev.name + "\n" + dev.usbPath + "\n" + dev.usbInterface] =
          DeviceEvent{DEVICE_EVENT_ARRIVAL, dev.subsystem, dev.devicePath, dev.usbPath, dev.usbInterface};
    }
  }
  return snap;
}

bool PollingEventSource::WaitForNextPoll() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate ends the wait at once on Stop and absorbs spurious wake-ups; otherwise the wait
  // lasts one poll interval.
  wake_.wait_for(lock, std::chrono::milliseconds(GlobalTiming().devicePollMs), [this] { return stopping_; });
  return !stopping_;
}

void PollingEventSource::Run(Snapshot previous) {
  while (WaitForNextPoll()) {
    Snapshot now = Take();
    for (const auto& [key, event] : previous) {
      // Removals go out before arrivals, so a node taken over by another device reads as removal
      // then arrival. The removal carries the old snapshot's data.
      if (now.count(key)) continue;
      DeviceEvent removal = event;
      removal.type = DEVICE_EVENT_REMOVAL;
      onEvent_(removal);
    }
    for (const auto& [key, event] : now) {
      if (!previous.count(key)) onEvent_(event);
    }
    previous = std::move(now);
  }
}
