#include "app/device_identity.h"

bool PortMatchesDevice(const PortRecord& port, const DeviceRecord& rec) {
  return !port.locationInformation.empty() && port.locationInformation == rec.locationInformation;
}

PortRecord PortRecordFromDevice(const DeviceRecord& rec) {
  PortRecord port;
  port.locationInformation = rec.locationInformation;
  RefreshPortRecord(port, rec);
  return port;
}

void RefreshPortRecord(PortRecord& port, const DeviceRecord& rec) {
  port.friendlyName = rec.friendlyName;
  port.devicePath = rec.devicePath;
  port.portName = rec.portName;
  port.portNumber = rec.portNumber;
}

bool SameDevicePath(const std::string& rowDevicePath, const std::string& eventPath) {
  return !eventPath.empty() && rowDevicePath == eventPath;
}
