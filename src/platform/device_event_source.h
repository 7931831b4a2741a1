#pragma once
// Arrival and removal of device interfaces (serial ports and disks), from whichever source
// the machine has: a udev monitor where a udev daemon runs, else polling the device tree.
#include <functional>
#include <memory>
#include <string>

#include "platform/platform_paths.h"

enum DeviceEventType : int {
  DEVICE_EVENT_ARRIVAL = 1,
  DEVICE_EVENT_REMOVAL = 2,
};

struct DeviceEvent {
  DeviceEventType type = DEVICE_EVENT_ARRIVAL;
  std::string interfaceClass;  // the subsystem: kTtySubsystem or kBlockSubsystem
  std::string devicePath;      // the device node, e.g. "/dev/ttyUSB0"; reused by the next phone
  std::string usbPath;         // where the device sits: USB port path, e.g. "1-2.3",
  std::string usbInterface;    // and interface, e.g. "1.0" (both empty off USB)
};

using DeviceEventCallback = std::function<void(const DeviceEvent&)>;

class DeviceEventSource {
 public:
  virtual ~DeviceEventSource() = default;
  // Starts delivering events to `onEvent` on the source's own thread. False, with
  // LastError() set, when the source cannot run.
  virtual bool Start(DeviceEventCallback onEvent) = 0;
  // Stops the source; `onEvent` is not called after this returns. Safe to call twice.
  virtual void Stop() = 0;
  // The system's text for the last failure.
  virtual std::string LastError() const = 0;
};

// Whether a udev daemon runs on this machine (it does not in most containers and on CI).
bool UdevDaemonRunning();

// A udev monitor for the real device tree when a udev daemon runs; otherwise (or for a
// fake tree) a source that polls sysfs every GlobalTiming().devicePollMs.
std::unique_ptr<DeviceEventSource> CreateDeviceEventSource(const PlatformPaths& paths);
