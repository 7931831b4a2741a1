#pragma once
// Which list row a detected device belongs to. Linux numbers tty nodes in plug order, not
// by the physical socket, so a row is identified by the USB port path the phone is plugged
// into; its port name and number are refreshed whenever its device arrives again.
#include <string>

#include "platform/device_record.h"

// Whether `rec` belongs to the row that keeps `port`: the same USB port path. An empty
// path identifies nothing and never matches.
bool PortMatchesDevice(const PortRecord& port, const DeviceRecord& rec);

// A new row's port record for `rec`.
PortRecord PortRecordFromDevice(const DeviceRecord& rec);

// Brings the row's record up to date with its device as it arrived now (its tty may have
// another name and number than last time). The identity stays.
void RefreshPortRecord(PortRecord& port, const DeviceRecord& rec);

// Whether a removal event's path names the row's device: exact comparison (Linux paths are
// case-sensitive); an empty path never matches.
bool SameDevicePath(const std::string& rowDevicePath, const std::string& eventPath);
