#pragma once
// Present device interfaces as the kernel's device tree (sysfs) shows them: serial ports
// (class "tty") and disks (class "block"), each with the USB device it hangs off, if any.
// Reads only; never opens a device node.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_paths.h"

inline constexpr const char* kTtySubsystem = "tty";
inline constexpr const char* kBlockSubsystem = "block";

struct UsbId {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  friend bool operator==(const UsbId&, const UsbId&) = default;
};

struct SysfsClassDevice {
  std::string subsystem;     // kTtySubsystem or kBlockSubsystem
  std::string name;          // "ttyUSB0", "sdb"
  int32_t nameNumber = 0;    // the number that ends the name: 0 of "ttyUSB0"; 0 when none
  std::string devicePath;    // devRoot + "/" + name
  uint32_t deviceNumber = 0; // the kernel's device number (major << 20 | minor)
  bool onUsb = false;        // a USB device with both ids is an ancestor
  UsbId usbId;
  std::string usbPath;       // the USB device's port path, e.g. "1-2.3"
  std::string usbInterface;  // its USB interface, e.g. "1.0" of the folder "1-2.3:1.0"
  std::string driver;        // the driver bound to the USB interface, e.g. "qcserial"
};

// Every present device of the class that hangs off real hardware (virtual consoles, loop
// devices and partitions are left out), in natural name order (ttyUSB2 before ttyUSB10).
std::vector<SysfsClassDevice> EnumClassDevices(const PlatformPaths& paths, std::string_view subsystem);

// The drivers bound to the interfaces of the USB device at `usbPath`, when that device is
// present and has id `id`; in interface order, each name once.
std::vector<std::string> UsbDeviceDrivers(const PlatformPaths& paths, const std::string& usbPath, UsbId id);

// The version of a kernel driver: its module's version attribute, else the running
// kernel's release (drivers built with the kernel carry no version of their own).
std::string DriverVersion(const PlatformPaths& paths, const std::string& driver);

struct UsbPlace {
  std::string usbPath;       // "1-2.3"
  std::string usbInterface;  // "1.0"
};

// Where a device hangs off USB, read from its sysfs path alone, as a removal event gives it
// once the folders are gone: the last folder "<port path>:<config>.<interface>" inside the
// USB device's folder "<port path>". Both empty when the path has none (a root hub's own
// interface sits in "usbN", so it is never taken).
UsbPlace UsbPlaceFromSysPath(std::string_view sysPath);

// Whether `text` looks like a USB device name in sysfs ("1-2.3", "usb1"): letters, digits,
// '-' and '.', not empty and not starting with '.'.
bool IsUsbPathText(std::string_view text);
