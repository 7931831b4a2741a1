#pragma once
// Arrival and removal notifications of the detected interface classes (disks and serial
// ports), delivered to a callback on the event source's own thread.
#include <memory>

#include "platform/device_event_source.h"
#include "platform/platform_paths.h"

// Starts the machine's event source (CreateDeviceEventSource) for `paths` into `out`.
// A missing callback yields false and starts nothing. When the source cannot start, prints
// "Can't register device notification: " with the system's text and yields false.
bool RegisterDeviceNotifications(DeviceEventCallback onEvent, std::unique_ptr<DeviceEventSource>& out,
                                 const PlatformPaths& paths = GlobalPlatformPaths());

// The same with a given source.
bool StartDeviceNotifications(std::unique_ptr<DeviceEventSource> source, DeviceEventCallback onEvent,
                              std::unique_ptr<DeviceEventSource>& out);
