/*
 * Builds the device list at start-up: registered ports become rows in port-number order, then each
 * present device is remembered and handed to the manager.
 */
#include "app/port_list.h"

#include <algorithm>
#include <numeric>

#include "core/base/logger.h"

std::vector<size_t> SortPortsByNumber(const std::vector<PortRecord>& records) {
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorts indices rather than records; stable_sort keeps ties in detector order, so port numbers
  // {3, 1, 3} give {1, 0, 2}.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return records[a].portNumber < records[b].portNumber; });
  return order;
}

void LoadPortList(const DeviceDetector& detector, DeviceManager& manager) {
  const std::vector<std::string> versions = detector.GetDriverVersions();
  for (size_t i = 0; i < versions.size(); ++i)
    GlobalLogger.Log(LOG_LEVEL_INFO, "DriverVersion[%d]: %s\n", static_cast<int>(i), versions[i].c_str());
  const std::vector<PortRecord> ports = detector.GetRegisteredPorts();
  for (size_t index : SortPortsByNumber(ports)) manager.InsertDeviceRow(ports[index]);
}

void RefreshDeviceList(const DeviceDetector& detector, DeviceManager& manager) {
  LoadPortList(detector, manager);
  for (const DeviceRecord& rec : detector.EnumPresentDevices()) {
    detector.RememberDevice(rec);  // its socket keeps a row after a restart
    manager.AddDevice(rec);
  }
}
