#include "app/device_notifications.h"

#include "core/base/console.h"

bool StartDeviceNotifications(std::unique_ptr<DeviceEventSource> source, DeviceEventCallback onEvent,
                              std::unique_ptr<DeviceEventSource>& out) {
  if (!source || !onEvent) return false;
  if (!source->Start(std::move(onEvent))) {
    // The system's message stands where Windows puts its own text, line end included.
    ConsoleOut() << "Can't register device notification: " << source->LastError() << "\n";
    return false;
  }
  out = std::move(source);
  return true;
}
