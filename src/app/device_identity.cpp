/*
 * Ties a detected device to its list row by USB place, kind and interface. It builds a new row's
 * port record and refreshes it on each arrival, and turns a removal event into a record that
 * carries only identity. PortRecordFromDevice sets the identity once and reuses RefreshPortRecord
 * for the rest, so both stay consistent.
 */
#include "app/device_identity.h"

#include "app/device_detector.h"

bool PortMatchesDevice(const PortRecord& port, const DeviceRecord& rec) {
  if (port.locationInformation.empty() || port.locationInformation != rec.locationInformation) return false;
  if (port.kind != rec.kind) return false;
  // An interface unknown on either side matches any.
  return port.usbInterface.empty() || rec.usbInterface.empty() || port.usbInterface == rec.usbInterface;
}

PortRecord PortRecordFromDevice(const DeviceRecord& rec) {
  PortRecord port;
  port.locationInformation = rec.locationInformation;
  port.kind = rec.kind;
  RefreshPortRecord(port, rec);
  return port;
}

void RefreshPortRecord(PortRecord& port, const DeviceRecord& rec) {
  port.usbInterface = rec.usbInterface;
  port.friendlyName = rec.friendlyName;
  port.devicePath = rec.devicePath;
  port.portName = rec.portName;
  port.portNumber = rec.portNumber;
}

DeviceRecord RemovedDevice(const DeviceEvent& event) {
  DeviceRecord rec;
  const int classIndex = FindInterfaceClass(event.interfaceClass);
  if (classIndex >= 0) rec.kind = InterfaceGuidTable[classIndex].kind;
  rec.devicePath = event.devicePath;
  rec.locationInformation = event.usbPath;
  rec.usbInterface = event.usbInterface;
  return rec;
}
