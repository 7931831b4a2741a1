#pragma once
// What device detection found for one device interface, and what a list row keeps
// about its port. Plain values, copied whole into the worker and the device session.
#include <cstdint>
#include <string>

enum DeviceKind : int32_t {
  DEVICE_KIND_NONE = 0,
  DEVICE_KIND_DISK = 1,  // a Qualcomm phone's storage exposed as a USB disk
  DEVICE_KIND_PORT = 2,  // the phone's download port
};

struct DeviceRecord {
  int32_t kind = DEVICE_KIND_NONE;
  std::string friendlyName;         // e.g. "Qualcomm HS-USB QDLoader 9008 (ttyUSB0)"
  std::string portName;             // e.g. "ttyUSB0"; empty when the name holds no port
  std::string devicePath;           // e.g. "/dev/ttyUSB0": what the serial port opens
  std::string reserved;             // never filled
  int32_t portNumber = 0;           // n of ttyUSBn / ttyACMn
  std::string locationInformation;  // USB port path such as "1-2.3"
  std::string usbInterface;         // the USB interface it hangs off, e.g. "1.0"
};

// A row's identity is where its device sits (USB port path, interface) and what it is
// (kind): Linux gives tty names in plug order, so the next phone takes the last one's name.
struct PortRecord {
  std::string locationInformation;  // USB port path
  int32_t kind = DEVICE_KIND_PORT;  // rows of seen instances are download ports
  std::string usbInterface;         // empty until its device arrives: any interface
  std::string friendlyName;
  std::string devicePath;
  std::string portName;
  int32_t portNumber = 0;
};
