#include "platform/device_event_source.h"

#include <unistd.h>

#include "platform/polling_event_source.h"
#include "platform/udev_event_source.h"

bool UdevDaemonRunning() {
  // udevd listens on this control socket for as long as it runs.
  return access("/run/udev/control", F_OK) == 0;
}

std::unique_ptr<DeviceEventSource> CreateDeviceEventSource(const PlatformPaths& paths) {
  const bool realTree = paths.sysRoot == "/sys" && paths.devRoot == "/dev";
  if (realTree && UdevDaemonRunning()) return std::make_unique<UdevEventSource>();
  return std::make_unique<PollingEventSource>(paths);
}
