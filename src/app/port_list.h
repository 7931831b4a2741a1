#pragma once
// The rows made at start-up: one per USB socket the tool's device was ever seen in, ordered
// by port number, then the devices present now.
#include <cstddef>
#include <vector>

#include "app/device_detector.h"
#include "app/device_manager.h"

// The records' indices by ascending port number; equal numbers keep their order.
std::vector<size_t> SortPortsByNumber(const std::vector<PortRecord>& records);
// Logs the driver versions and makes one row per registered port, sorted.
void LoadPortList(const DeviceDetector& detector, DeviceManager& manager);
// LoadPortList, then hands every present device to the manager.
void RefreshDeviceList(const DeviceDetector& detector, DeviceManager& manager);
