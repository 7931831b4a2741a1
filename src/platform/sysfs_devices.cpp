/*
 * Lists the devices of one sysfs class that sit on real hardware and describes each one: its node
 * path, its kernel device number and, when it hangs off USB, the ids, port path, interface and
 * bound driver. EnumClassDevices first makes the sysfs root canonical, then filters and naturally
 * sorts the entries of "class/<subsystem>" before DescribeClassDevice resolves each one and walks
 * its real folder upwards. UsbDeviceDrivers and DriverVersion read sysfs again for a port path
 * found that way. UsbPlaceFromSysPath works on path text alone, so a removal event can be placed
 * after its folders are gone, and it gives the same interface text the folder walk does.
 */
#include "platform/sysfs_devices.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// A sysfs attribute's text without the trailing line end; nullopt when it is missing.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text;
  // Only the first line of the attribute is kept; trailing spaces and line ends are then cut from
  // it.
  std::getline(in, text);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

std::optional<uint16_t> ReadHexId(const fs::path& file) {
  auto text = ReadAttribute(file);
  // At most four hex digits, so the value always fits 16 bits; "00ff" gives 255.
  if (!text || text->empty() || text->size() > 4) return std::nullopt;
  uint16_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value, 16);
  // The digits must fill the whole text, so "12g" or "0x12" give nullopt rather than a part of
  // them.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// "188:3" -> 188 << 20 | 3; 0 when unreadable.
uint32_t ReadDeviceNumber(const fs::path& file) {
  auto text = ReadAttribute(file);
  if (!text) return 0;
  unsigned major = 0, minor = 0;
  const char* p = text->data();
  const char* end = p + text->size();
  auto r1 = std::from_chars(p, end, major);
  // The major number must be followed by ':'; a bare "188" gives 0. Text after the minor number is
  // not checked.
  if (r1.ec != std::errc() || r1.ptr == end || *r1.ptr != ':') return 0;
  auto r2 = std::from_chars(r1.ptr + 1, end, minor);
  if (r2.ec != std::errc()) return 0;
  return (major << 20) | (minor & 0xFFFFF);
}

std::string LinkTargetName(const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  // Only the last component of the link target is kept; a missing or unreadable link gives "".
  return ec ? std::string() : target.filename().string();
}

// Where the number that ends a name starts (the name's size when none does).
size_t TrailingNumberStart(const std::string& s) {
  // Steps back over trailing digits: "ttyUSB10" gives 6, and "sda" gives 3.
  size_t i = s.size();
  while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
  return i;
}

// The number that ends a name, 0 when there is none or it does not fit.
int32_t TrailingNumber(const std::string& s) {
  int32_t value = 0;
  // An empty digit string or one too large for int32 makes from_chars fail and leaves value at 0.
  const std::string digits = s.substr(TrailingNumberStart(s));
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// Natural order: the text before the trailing number, then the number.
bool NaturalLess(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    size_t i = TrailingNumberStart(s);
    std::string digits = s.substr(i);
    // Leading zeros are stripped, so the digit count orders numbers by size without parsing them:
    // ("ttyUSB", 1, "2") sorts before ("ttyUSB", 2, "10"). All zeros become "", so "x0" and "x00"
    // tie.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    return std::make_tuple(s.substr(0, i), digits.size(), digits);
  };
  return split(a) < split(b);
}

// Walks up from the device's own folder, inside the sysfs root, to the USB interface it
// belongs to (the driver); the interface's parent is the USB device (the ids and the port
// path). A device whose interface or USB device is incomplete, as while it is being
// removed, is not on USB: it is never taken for the root hub further up.
void FillUsbAncestry(const fs::path& root, fs::path dir, SysfsClassDevice& dev) {
  std::error_code ec;
  const std::string inside = root.string() + "/";
  // The prefix ends in "/", so the walk stops before it reaches the root itself or anything
  // outside it.
  for (; dir.string().starts_with(inside); dir = dir.parent_path()) {
    if (!fs::exists(dir / "bInterfaceNumber", ec)) continue;
    fs::path usbDevice = dir.parent_path();
    auto vendor = ReadHexId(usbDevice / "idVendor");
    auto product = ReadHexId(usbDevice / "idProduct");
    if (!vendor || !product) return;
    dev.driver = LinkTargetName(dir / "driver");
    dev.onUsb = true;
    dev.usbId = {*vendor, *product};
    dev.usbPath = usbDevice.filename().string();
    // Uses the same parser as removal events, so an arrival and a removal report the same
    // interface text.
    dev.usbInterface = UsbPlaceFromSysPath(dir.string()).usbInterface;
    return;
  }
}

bool IsHardwareDevice(const fs::path& entry, std::string_view subsystem) {
  std::error_code ec;
  // Devices without a "device" link have no hardware parent and are dropped; among block devices,
  // entries with a "partition" attribute are dropped as well.
  if (!fs::is_symlink(entry / "device", ec)) return false;
  return subsystem != kBlockSubsystem || !fs::exists(entry / "partition", ec);
}

SysfsClassDevice DescribeClassDevice(const PlatformPaths& paths, const fs::path& root,
                                     const fs::path& entry, std::string_view subsystem) {
  SysfsClassDevice dev;
  dev.subsystem = std::string(subsystem);
  dev.name = entry.filename().string();
  dev.nameNumber = TrailingNumber(dev.name);
  // The node path is built from the class name; it is not read from sysfs.
  dev.devicePath = paths.devRoot + "/" + dev.name;
  dev.deviceNumber = ReadDeviceNumber(entry / "dev");
  std::error_code ec;
  // Resolving the class link gives the real device folder, whose parents follow the hardware tree.
  // If that fails, the USB fields keep their defaults.
  fs::path real = fs::canonical(entry, ec);
  if (!ec) FillUsbAncestry(root, real, dev);
  return dev;
}

}  // namespace

std::vector<SysfsClassDevice> EnumClassDevices(const PlatformPaths& paths, std::string_view subsystem) {
  std::vector<SysfsClassDevice> out;
  std::error_code ec;
  // The root is made canonical too, so that the prefix test in FillUsbAncestry matches the
  // canonical entry paths. A missing root gives an empty list.
  fs::path root = fs::canonical(paths.sysRoot, ec);
  if (ec) return out;
  std::vector<fs::path> entries;
  // With the error_code overload, a missing class folder yields an empty range instead of
  // throwing.
  for (const auto& e : fs::directory_iterator(root / "class" / subsystem, ec)) {
    if (IsHardwareDevice(e.path(), subsystem)) entries.push_back(e.path());
  }
  // Directory order is unspecified, so the entries are sorted by natural name order.
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return NaturalLess(a.filename().string(), b.filename().string());
  });
  for (const auto& entry : entries) out.push_back(DescribeClassDevice(paths, root, entry, subsystem));
  return out;
}

std::vector<std::string> UsbDeviceDrivers(const PlatformPaths& paths, const std::string& usbPath, UsbId id) {
  std::vector<std::string> drivers;
  // The port path is checked before it becomes a path component, so "..", "." or a slash cannot
  // lead outside the USB devices folder.
  if (!IsUsbPathText(usbPath)) return drivers;
  fs::path dir = fs::path(paths.sysRoot) / "bus" / "usb" / "devices" / usbPath;
  auto vendor = ReadHexId(dir / "idVendor");
  auto product = ReadHexId(dir / "idProduct");
  // The ids must match, so a different device now on the same port yields no drivers.
  if (!vendor || !product || UsbId{*vendor, *product} != id) return drivers;
  std::vector<fs::path> interfaces;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (fs::exists(e.path() / "bInterfaceNumber", ec)) interfaces.push_back(e.path());
  }
  std::sort(interfaces.begin(), interfaces.end());
  for (const auto& itf : interfaces) {
    std::string name = LinkTargetName(itf / "driver");
    // Each driver name is kept once, at its first interface; unbound interfaces give "" and are
    // skipped.
    if (!name.empty() && std::find(drivers.begin(), drivers.end(), name) == drivers.end()) {
      drivers.push_back(name);
    }
  }
  return drivers;
}

std::string DriverVersion(const PlatformPaths& paths, const std::string& driver) {
  // Only a single path component may name the module folder.
  bool plainName = !driver.empty() && driver != "." && driver != ".." &&
                   driver.find('/') == std::string::npos;
  if (plainName) {
    auto version = ReadAttribute(fs::path(paths.sysRoot) / "module" / driver / "version");
    if (version && !version->empty()) return *version;
  }
  // When uname fails, the result is an empty string.
  struct utsname u {};
  return uname(&u) == 0 ? std::string(u.release) : std::string();
}

namespace {

// "1.0": digits, one dot, digits.
bool IsInterfaceText(std::string_view text) {
  // Only the first dot splits the text: "1.0.2" leaves "0.2" after it, which is not all digits, so
  // it fails.
  const size_t dot = text.find('.');
  auto digits = [](std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return dot != std::string_view::npos && digits(text.substr(0, dot)) && digits(text.substr(dot + 1));
}

}  // namespace

UsbPlace UsbPlaceFromSysPath(std::string_view sysPath) {
  std::string_view parent;
  UsbPlace place;
  // Splits the path at '/' and keeps the last part of the form "<parent>:<digits>.<digits>" whose
  // parent is the previous non-empty part. For ".../usb1/1-2/1-2:1.0/ttyUSB0" this gives {"1-2",
  // "1.0"}. "usb1/1-0:1.0" fails because the prefix "1-0" is not "usb1".
  while (!sysPath.empty()) {
    const size_t slash = sysPath.find('/');
    const std::string_view part = sysPath.substr(0, slash);
    sysPath = slash == std::string_view::npos ? std::string_view() : sysPath.substr(slash + 1);
    const size_t colon = part.find(':');
    if (colon != std::string_view::npos && part.substr(0, colon) == parent && IsUsbPathText(parent) &&
        IsInterfaceText(part.substr(colon + 1))) {
      place = {std::string(parent), std::string(part.substr(colon + 1))};
    }
    // Empty parts from a leading or doubled slash leave the previous parent in place.
    if (!part.empty()) parent = part;
  }
  return place;
}

bool IsUsbPathText(std::string_view text) {
  // A leading '.' is refused, which keeps "." and ".." out.
  if (text.empty() || text.front() == '.') return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  });
}
