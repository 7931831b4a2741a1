#pragma once
// Arrival and removal notifications of the detected interface classes (disks and serial
// ports), delivered to a callback on the event source's own thread.
#include <memory>

#include "platform/device_event_source.h"

// Starts `source` with `onEvent` and keeps it in `out`. A missing source or callback yields
// false and starts nothing. When the source cannot start, prints "Can't register device
// notification: " with the system's text and yields false.
bool StartDeviceNotifications(std::unique_ptr<DeviceEventSource> source, DeviceEventCallback onEvent,
                              std::unique_ptr<DeviceEventSource>& out);
