#pragma once
// Friendly names of the tool's devices and what is read out of them. Linux has no friendly
// names, so a device is named as the Windows driver for its USB ids names it, followed by
// its tty name in parentheses, e.g. "Qualcomm HS-USB QDLoader 9008 (ttyUSB0)". Names are
// never taken from the device's own descriptors.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/device_record.h"
#include "platform/sysfs_devices.h"

inline constexpr UsbId kQualcommDloadId{0x05C6, 0x9008};
inline constexpr UsbId kMtkPreloaderId{0x0E8D, 0x2000};

// The friendly name of a device interface of `kind` with USB ids `id` whose node is
// `nodeName`; empty for a device the table does not know (there is then no name to read).
std::string DriverFriendlyName(UsbId id, int32_t kind, const std::string& nodeName);

// The friendly-name tests: the name begins with one of the accepted driver names.
bool IsQualcommStorageDevice(std::string_view friendlyName);
bool IsQualcommDloadPort(std::string_view friendlyName);
bool IsMtkPreloaderPort(std::string_view friendlyName);

struct PortNameParts {
  bool found = false;
  std::string portName;    // "COM12", "ttyUSB3"
  int32_t portNumber = 0;  // 12, 3
};

// The port out of a friendly name. `comMarker` is the text before a Windows port name:
// "COM" (the port name starts at it) or "(COM" (it starts after the parenthesis). A name
// without it is searched for "(tty" instead. The port name runs to the end of the friendly
// name less its last character (the closing parenthesis); the number is read from at most
// nine characters after the port name's letters.
PortNameParts PortFromFriendlyName(std::string_view friendlyName, std::string_view comMarker);
