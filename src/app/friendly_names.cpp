#include "app/friendly_names.h"

#include <cctype>

namespace {

constexpr const char* kQualcommStorageName = "Qualcomm MMC Storage USB Device";
constexpr const char* kQualcommDloadNames[] = {
    "Qualcomm HS-USB QDLoader 9008",
    "Forge HS-USB QDLoader 9008",
    "Quectel QDLoader 9008",
};
constexpr const char* kMtkPreloaderName = "MediaTek PreLoader USB VCOM (Android)";

struct DriverName {
  UsbId id;
  int32_t kind;
  const char* name;
};

constexpr DriverName kDriverNames[] = {
    {kQualcommDloadId, DEVICE_KIND_PORT, kQualcommDloadNames[0]},
    {kQualcommDloadId, DEVICE_KIND_DISK, kQualcommStorageName},
    {kMtkPreloaderId, DEVICE_KIND_PORT, kMtkPreloaderName},
};

// Reads the digits at the start of at most nine characters and stops at the first non-digit, so
// the value tops out at 999999999 and fits int32_t. "12)" gives 12 and "x1" gives 0.
int32_t LeadingNumber(std::string_view text) {
  text = text.substr(0, 9);
  int32_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string DriverFriendlyName(UsbId id, int32_t kind, const std::string& nodeName) {
  // The first entry with both the same ids and the same kind wins. An unknown id, or a known id
  // with another kind, falls through to the empty name.
  for (const auto& entry : kDriverNames) {
    if (entry.id != id || entry.kind != kind) continue;
    // A disk's name carries no port, as on Windows.
    return kind == DEVICE_KIND_PORT ? std::string(entry.name) + " (" + nodeName + ")" : entry.name;
  }
  return {};
}

bool IsQualcommStorageDevice(std::string_view friendlyName) {
  return friendlyName.starts_with(kQualcommStorageName);
}

bool IsQualcommDloadPort(std::string_view friendlyName) {
  for (const char* name : kQualcommDloadNames) {
    if (friendlyName.starts_with(name)) return true;
  }
  return false;
}

bool IsMtkPreloaderPort(std::string_view friendlyName) { return friendlyName.starts_with(kMtkPreloaderName); }

// Example: with marker "(COM", "X (COM12)" starts after the parenthesis. The last character is
// dropped to give "COM12", three letters are skipped, and the number is 12. "X (ttyUSB0)" falls
// back to "(tty" and gives "ttyUSB0" and 0.
PortNameParts PortFromFriendlyName(std::string_view friendlyName, std::string_view comMarker) {
  size_t start = friendlyName.find(comMarker);
  if (start != std::string_view::npos) {
    if (comMarker.front() == '(') ++start;
  } else {
    start = friendlyName.find("(tty");
    if (start == std::string_view::npos) return {};
    ++start;
  }
  PortNameParts parts;
  parts.found = true;
  if (start + 1 < friendlyName.size()) parts.portName = friendlyName.substr(start, friendlyName.size() - 1 - start);
  size_t letters = 0;
  while (letters < parts.portName.size() && std::isalpha(static_cast<unsigned char>(parts.portName[letters]))) {
    ++letters;
  }
  parts.portNumber = LeadingNumber(std::string_view(parts.portName).substr(letters));
  return parts;
}
