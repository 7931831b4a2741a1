/*
 * Finds the tool's devices in the table's two sysfs classes, disks and tty ports. Each walk reads
 * a USB device's driver-given friendly name, keeps those that pass the class's Qualcomm name test,
 * and builds a record. Ports with a USB location are noted in a seen-instance store under the
 * state folder. GetRegisteredPorts and GetDriverVersions read that store back, keeping only
 * entries with the detector's USB id.
 */
#include "app/device_detector.h"

#include <fmt/format.h>

#include "app/friendly_names.h"
#include "core/base/console.h"
#include "platform/seen_instances.h"

// Index 0 is the disk class and index 1 the port class. PassesFriendlyNameTest relies on that
// order.
const std::array<InterfaceClassEntry, 2> InterfaceGuidTable = {{
    {"disk", kBlockSubsystem, DEVICE_KIND_DISK},
    {"port", kTtySubsystem, DEVICE_KIND_PORT},
}};

// Maps a subsystem to its table index, so the port entry's subsystem gives 1. Any other name gives
// -1, which GetArrivedDevice turns into an empty record.
int FindInterfaceClass(std::string_view subsystem) {
  for (size_t i = 0; i < InterfaceGuidTable.size(); ++i) {
    if (subsystem == InterfaceGuidTable[i].subsystem) return static_cast<int>(i);
  }
  return -1;
}

DeviceDetector::DeviceDetector(PlatformPaths paths) : paths_(std::move(paths)) {}

DeviceDetector::~DeviceDetector() = default;

UsbId DeviceDetector::GetUsbEnumKey() const { return kQualcommDloadId; }

std::string_view DeviceDetector::PortMarker() const { return "COM"; }

// Index 0 uses the storage-device test, and every other index uses the DLOAD port test.
bool DeviceDetector::PassesFriendlyNameTest(size_t classIndex, const std::string& friendlyName) const {
  return classIndex == 0 ? IsQualcommStorageDevice(friendlyName) : IsQualcommDloadPort(friendlyName);
}

void DeviceDetector::ParseFriendlyName(const std::string& friendlyName, PortRecord& out) const {
  PortNameParts parts = PortFromFriendlyName(friendlyName, PortMarker());
  // A name without the port marker leaves out untouched, so a remembered port may carry only its
  // location.
  if (!parts.found) return;
  out.friendlyName = friendlyName;
  out.portName = parts.portName;
  out.portNumber = parts.portNumber;
}

void DeviceDetector::VisitInterfaces(size_t classIndex, const Visitor& visit) const {
  int index = 0;
  for (const auto& dev : EnumClassDevices(paths_, InterfaceGuidTable[classIndex].subsystem)) {
    ++index;
    ConsoleOut() << fmt::format("\n[index:{}]\n  dev_path={}\n  Handle={}\n", index, dev.devicePath,
                                static_cast<int>(dev.deviceNumber));
    // A visitor that returns true stops the walk. EnumPresentDevices always returns false to see
    // every device, while GetArrivedDevice returns true at the first path match.
    if (visit(dev)) return;
  }
}

std::string DeviceDetector::FriendlyNameOf(size_t classIndex, const SysfsClassDevice& dev) const {
  // A device that is not on USB gets an empty name, and the class's name test is still run on it.
  if (!dev.onUsb) return {};
  return DriverFriendlyName(dev.usbId, InterfaceGuidTable[classIndex].kind, dev.name);
}

DeviceRecord DeviceDetector::MakeRecord(size_t classIndex, const SysfsClassDevice& dev,
                                        const std::string& friendlyName) const {
  DeviceRecord rec;
  rec.kind = InterfaceGuidTable[classIndex].kind;
  rec.friendlyName = friendlyName;
  // The port is the kernel's tty, taken as it is; the friendly name only shows it.
  if (rec.kind == DEVICE_KIND_PORT) {
    rec.portName = dev.name;
    rec.portNumber = dev.nameNumber;
  }
  rec.devicePath = dev.devicePath;
  rec.locationInformation = dev.usbPath;
  rec.usbInterface = dev.usbInterface;
  return rec;
}

// Only the tool's own ports pass the friendly-name tests, so a port's ids are the detector's.
bool DeviceDetector::RememberDevice(const DeviceRecord& rec) const {
  // Only ports with a USB location are stored; disks and ports without a location return false
  // without touching the store.
  if (rec.kind != DEVICE_KIND_PORT || rec.locationInformation.empty()) return false;
  return SeenInstanceStore(EffectiveStateDir(paths_)).Note({GetUsbEnumKey(), rec.locationInformation, rec.friendlyName});
}

std::vector<DeviceRecord> DeviceDetector::EnumPresentDevices() const {
  std::vector<DeviceRecord> out;
  for (size_t classIndex = 0; classIndex < InterfaceGuidTable.size(); ++classIndex) {
    VisitInterfaces(classIndex, [&](const SysfsClassDevice& dev) {
      std::string name = FriendlyNameOf(classIndex, dev);
      if (!PassesFriendlyNameTest(classIndex, name)) return false;
      out.push_back(MakeRecord(classIndex, dev, name));
      return false;
    });
  }
  return out;
}

DeviceRecord DeviceDetector::GetArrivedDevice(const std::string& devicePath, const std::string& interfaceClass) const {
  int classIndex = FindInterfaceClass(interfaceClass);
  // An unknown subsystem or an empty path gives an empty record without walking any class.
  if (classIndex < 0 || devicePath.empty()) return {};
  DeviceRecord rec;
  VisitInterfaces(static_cast<size_t>(classIndex), [&](const SysfsClassDevice& dev) {
    // Device paths are case-sensitive on Linux: only the exact path is this device.
    if (dev.devicePath != devicePath) return false;
    std::string name = FriendlyNameOf(classIndex, dev);
    // A matched path that fails the name test still ends the walk and leaves rec empty.
    if (PassesFriendlyNameTest(classIndex, name)) rec = MakeRecord(classIndex, dev, name);
    return true;
  });
  return rec;
}

std::vector<PortRecord> DeviceDetector::GetRegisteredPorts() const {
  std::vector<PortRecord> out;
  for (const auto& seen : SeenInstanceStore(EffectiveStateDir(paths_)).Load()) {
    if (seen.id != GetUsbEnumKey()) continue;
    PortRecord port;
    // An entry without a friendly name still yields a port that has only its location.
    if (!seen.friendlyName.empty()) ParseFriendlyName(seen.friendlyName, port);
    port.locationInformation = seen.location;
    out.push_back(std::move(port));
  }
  return out;
}

std::vector<std::string> DeviceDetector::GetDriverVersions() const {
  std::vector<std::string> out;
  for (const auto& seen : SeenInstanceStore(EffectiveStateDir(paths_)).Load()) {
    if (seen.id != GetUsbEnumKey()) continue;
    for (const auto& driver : UsbDeviceDrivers(paths_, seen.location, seen.id)) {
      std::string version = DriverVersion(paths_, driver);
      // A driver with no known version is listed by its name alone; driver "x" with version "1.2"
      // gives "x 1.2".
      out.push_back(version.empty() ? driver : driver + " " + version);
    }
  }
  return out;
}
