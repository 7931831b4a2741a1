#pragma once
// Finds the phones the tool can serve and describes each device interface in a
// DeviceRecord; lists the USB instances of the tool's device ever seen (one PortRecord, so
// one list row, each) and the drivers serving them. Reads the device tree only: it never
// opens a device. Qualcomm phones in emergency download mode here; MediaTek preloader ports
// in DeviceDetectorMtk.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_record.h"
#include "platform/platform_paths.h"
#include "platform/sysfs_devices.h"

// The two interface classes that detection lists and watches, in this order. The table keeps
// its Windows name, but holds kernel subsystems, not interface class GUIDs.
struct InterfaceClassEntry {
  const char* name;       // "disk", "port"
  const char* subsystem;  // the kernel's class: kBlockSubsystem, kTtySubsystem
  int32_t kind;           // DeviceKind of its interfaces
};
extern const std::array<InterfaceClassEntry, 2> InterfaceGuidTable;

// The index of the class with that subsystem in InterfaceGuidTable, or -1.
int FindInterfaceClass(std::string_view subsystem);

class DeviceDetector {
 public:
  explicit DeviceDetector(PlatformPaths paths = GlobalPlatformPaths());
  virtual ~DeviceDetector();

  // The USB vendor and product id of the device this detector serves.
  virtual UsbId GetUsbEnumKey() const;
  // Fills out.friendlyName, portName and portNumber from a friendly name; leaves `out`
  // untouched when the name holds no port.
  virtual void ParseFriendlyName(const std::string& friendlyName, PortRecord& out) const;
  // One record per present, accepted interface: all disks first, then all ports. Queries
  // only: what they find is remembered by RememberDevice.
  virtual std::vector<DeviceRecord> EnumPresentDevices() const;
  // The record of the interface named in an arrival event; kind 0 when it is not one of the
  // tool's devices, its class is not in the table or it has already gone.
  virtual DeviceRecord GetArrivedDevice(const std::string& devicePath, const std::string& interfaceClass) const;

  // "<driver> <version>" for the kernel driver bound to each seen instance that is present.
  std::vector<std::string> GetDriverVersions() const;
  // One record per USB instance of the tool's device ever seen, in the order first seen.
  std::vector<PortRecord> GetRegisteredPorts() const;
  // Adds a detected download port to the instances ever seen (its USB place and friendly
  // name), so that its socket keeps a row after the tool restarts. The caller of
  // EnumPresentDevices and GetArrivedDevice calls it for each port it takes. Disks and
  // records without a place are not remembered. False when the record could not be written.
  bool RememberDevice(const DeviceRecord& rec) const;

 protected:
  // The friendly-name test of the class at `classIndex` of InterfaceGuidTable.
  virtual bool PassesFriendlyNameTest(size_t classIndex, const std::string& friendlyName) const;
  // The text before a Windows port name in a friendly name.
  virtual std::string_view PortMarker() const;

 private:
  using Visitor = std::function<bool(const SysfsClassDevice&)>;  // true: stop
  // Lists the present interfaces of a class, printing each as it goes.
  void VisitInterfaces(size_t classIndex, const Visitor& visit) const;
  std::string FriendlyNameOf(size_t classIndex, const SysfsClassDevice& dev) const;
  DeviceRecord MakeRecord(size_t classIndex, const SysfsClassDevice& dev, const std::string& friendlyName) const;

  PlatformPaths paths_;
};
