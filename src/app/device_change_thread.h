#pragma once
// Hot-plug: device events from the event source are handed to the device manager on a
// thread of their own, so that neither the source's thread nor the user interface waits
// for a row to be made or updated.
#include <functional>
#include <memory>

#include "app/device_detector.h"
#include "app/device_manager.h"
#include "app/message_thread.h"
#include "platform/device_event_source.h"

// One event: an arrival of one of the tool's devices adds or updates its row; a removal
// marks the row of that device "Disconnect".
void HandleDeviceChange(const DeviceEvent& event, const DeviceDetector& detector, DeviceManager& manager);

// Makes the event source of the device tree at `paths`; the application chooses it.
using DeviceEventSourceFactory = std::function<std::unique_ptr<DeviceEventSource>(const PlatformPaths&)>;

class DeviceChangeThread {
 public:
  DeviceChangeThread(const DeviceDetector& detector, DeviceManager& manager);
  // Stop().
  ~DeviceChangeThread();
  DeviceChangeThread(const DeviceChangeThread&) = delete;
  DeviceChangeThread& operator=(const DeviceChangeThread&) = delete;

  // Listens first, then lists the ports and the present devices, then handles what arrived
  // meanwhile and everything after: a phone plugged in during the listing is not missed
  // (a device added twice only updates its row). Without a source (or one that cannot
  // start) only the listing is made.
  void Start(std::unique_ptr<DeviceEventSource> source);
  // Stops the event source, then ends the thread after the event it is handling.
  void Stop();

 private:
  void Queue(const DeviceEvent& event);

  const DeviceDetector& detector_;
  DeviceManager& manager_;
  std::unique_ptr<DeviceEventSource> source_;
  MessageThread thread_;
};
