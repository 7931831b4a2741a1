#pragma once
// Which list row a detected device belongs to. Linux numbers tty nodes in plug order, not
// by the physical socket, so a row is identified by where its device sits (the USB port
// path and interface) and what it is (its kind); its port name and number are refreshed
// whenever its device arrives again.
#include <string>

#include "platform/device_event_source.h"
#include "platform/device_record.h"

// Whether `rec` belongs to the row that keeps `port`: the same USB port path and kind, and
// the same interface when both know theirs. An empty path identifies nothing.
bool PortMatchesDevice(const PortRecord& port, const DeviceRecord& rec);

// A new row's port record for `rec`.
PortRecord PortRecordFromDevice(const DeviceRecord& rec);

// Brings the row's record up to date with its device as it arrived now (its tty may have
// another name and number than last time). The identity stays.
void RefreshPortRecord(PortRecord& port, const DeviceRecord& rec);

// What a removal event says about the device that left: its identity and its last node.
DeviceRecord RemovedDevice(const DeviceEvent& event);
