/*
 * Builds a sysfs-like tree under a temporary folder: one USB hub, with USB serial ports, USB disks
 * and board serial ports plugged below it as folders, attribute files and directory links. Each
 * plugged node name keeps a record of the paths made for it, which Unplug and BeginUnplug later
 * remove. A device node under dev links to a given target or to a pseudo-terminal slave, whose
 * master stays open until the node is unplugged or the object is destroyed. One minor-number
 * counter serves every kind of device.
 */
#include "support/fake_sysfs.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void WriteAttribute(const fs::path& file, const std::string& value) {
  fs::create_directories(file.parent_path());
  // Each value is followed by a newline, the way sysfs attributes read.
  std::ofstream(file) << value << "\n";
}

void Link(const fs::path& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  // symlink_status sees a link even when its target is gone, so an existing link, dangling or not,
  // is kept.
  if (fs::exists(fs::symlink_status(link))) return;  // a second node of the same USB device
  fs::create_directory_symlink(target, link);
}

}  // namespace

FakeSysfs::FakeSysfs() {
  sys_ = (dir_.Path() / "sys").string();
  hub_ = sys_ + "/devices/pci0000:00/0000:00:14.0/usb1";
  WriteAttribute(hub_ + "/idVendor", "1d6b");
  WriteAttribute(hub_ + "/idProduct", "0002");
  fs::create_directories(sys_ + "/class/tty");
  fs::create_directories(sys_ + "/class/block");
  fs::create_directories(dir_.Path() / "dev");
}

FakeSysfs::~FakeSysfs() {
  for (auto& [name, p] : plugged_) {
    // Masters of nodes still plugged are closed here; Unplug closes the others.
    if (p.ptyMaster >= 0) close(p.ptyMaster);
  }
}

PlatformPaths FakeSysfs::Paths() const {
  PlatformPaths paths;
  paths.sysRoot = sys_;
  paths.devRoot = (dir_.Path() / "dev").string();
  paths.stateDir = StateDir();
  return paths;
}

std::string FakeSysfs::StateDir() const { return (dir_.Path() / "state").string(); }

std::string FakeSysfs::UsbInterfaceFolder(const FakeUsbDevice& usb, Plugged& plugged) {
  plugged.usbFolder = hub_ + "/" + usb.location;
  if (!usb.vendorId.empty()) WriteAttribute(plugged.usbFolder + "/idVendor", usb.vendorId);
  if (!usb.productId.empty()) WriteAttribute(plugged.usbFolder + "/idProduct", usb.productId);
  // Example: location "1-2" gives the USB folder <hub>/1-2 and the interface <hub>/1-2/1-2:1.0.
  std::string itf = plugged.usbFolder + "/" + usb.location + ":1.0";
  plugged.interfaceFolder = itf;
  WriteAttribute(itf + "/bInterfaceNumber", "00");
  fs::path driver = fs::path(sys_) / "bus/usb/drivers" / usb.driver;
  fs::create_directories(driver);
  Link(driver, itf + "/driver");
  plugged.busLink = sys_ + "/bus/usb/devices/" + usb.location;
  if (!fs::exists(fs::symlink_status(plugged.busLink))) Link(plugged.usbFolder, plugged.busLink);
  return itf;
}

std::string FakeSysfs::MakeNode(const std::string& name, Plugged& plugged, const std::string& target) {
  plugged.node = (dir_.Path() / "dev" / name).string();
  if (!target.empty()) {
    // A node that links to a given target gets no pty, and ptyMaster stays -1.
    fs::create_symlink(target, plugged.node);
    return plugged.node;
  }
  int slave = -1;
  char slaveName[128] = {};
  if (openpty(&plugged.ptyMaster, &slave, slaveName, nullptr, nullptr) != 0) {
    // The test is marked failed, and the path is returned with no node made.
    ADD_FAILURE() << "openpty failed";
    return plugged.node;
  }
  // Only the master stays open, which keeps the pty in being; the node links to the slave's name.
  close(slave);
  fs::create_symlink(slaveName, plugged.node);
  return plugged.node;
}

void FakeSysfs::MakeClassEntry(const std::string& subsystem, const std::string& name, const std::string& folder,
                               const std::string& deviceFolder, const std::string& dev, Plugged& plugged) {
  WriteAttribute(folder + "/dev", dev);
  Link(deviceFolder, folder + "/device");
  plugged.classEntry = sys_ + "/class/" + subsystem + "/" + name;
  Link(folder, plugged.classEntry);
}

std::string FakeSysfs::AddUsbTty(const FakeUsbDevice& usb, const std::string& ttyName, const std::string& nodeTarget) {
  // operator[] means a name plugged twice reuses its record and overwrites its paths.
  Plugged& p = plugged_[ttyName];
  std::string itf = UsbInterfaceFolder(usb, p);
  // Example: the first device of a fixture gets 188:0; the counter is shared, so a tty plugged
  // after one disk gets 188:1.
  const std::string dev = "188:" + std::to_string(nextMinor_++);
  if (usb.driver == "cdc_acm") {
    MakeClassEntry("tty", ttyName, itf + "/tty/" + ttyName, itf, dev, p);
  } else {
    const std::string port = itf + "/" + ttyName;
    MakeClassEntry("tty", ttyName, port + "/tty/" + ttyName, port, dev, p);
  }
  return MakeNode(ttyName, p, nodeTarget);
}

std::string FakeSysfs::AddUsbDisk(const FakeUsbDevice& usb, const std::string& blockName) {
  Plugged& p = plugged_[blockName];
  std::string itf = UsbInterfaceFolder(usb, p);
  std::string disk = itf + "/host0/target0:0:0/0:0:0:0/block/" + blockName;
  // The device link points two levels above the disk's folder, at 0:0:0:0; dev is 8:(16 ×
  // counter), e.g. 8:16 for the second device plugged.
  MakeClassEntry("block", blockName, disk, fs::path(disk).parent_path().parent_path().string(),
                 "8:" + std::to_string(16 * nextMinor_++), p);
  // The partition is listed in the class too, and must not count as a disk.
  std::string part = disk + "/" + blockName + "1";
  WriteAttribute(part + "/partition", "1");
  WriteAttribute(part + "/dev", "8:1");
  // The partition gets no node and no record; Unplug removes its class link by the name with "1"
  // added.
  Link(part, sys_ + "/class/block/" + blockName + "1");
  return MakeNode(blockName, p);
}

std::string FakeSysfs::AddBoardTty(const std::string& ttyName) {
  Plugged& p = plugged_[ttyName];
  std::string folder = sys_ + "/devices/platform/serial8250/tty/" + ttyName;
  // The device link is the serial8250 folder; usbFolder stays empty, so unplugging leaves every
  // USB folder alone.
  MakeClassEntry("tty", ttyName, folder, fs::path(folder).parent_path().parent_path().string(),
                 "4:" + std::to_string(64 + nextMinor_++), p);
  return MakeNode(ttyName, p);
}

void FakeSysfs::Unplug(const std::string& name) {
  auto it = plugged_.find(name);
  if (it == plugged_.end()) return;
  Plugged& p = it->second;
  std::error_code ec;
  fs::remove(p.classEntry, ec);
  // The partition entry of a disk; for a tty nothing of that name exists, and the error is
  // ignored.
  fs::remove(p.classEntry.substr(0, p.classEntry.rfind('/')) + "/" + name + "1", ec);
  fs::remove(p.node, ec);
  // The USB folder goes only when no other plugged name shares it, e.g. two ttys both at location
  // "1-2".
  const bool shared = std::any_of(plugged_.begin(), plugged_.end(), [&](const auto& other) {
    return other.first != name && other.second.usbFolder == p.usbFolder;
  });
  if (!p.usbFolder.empty() && !shared) {
    fs::remove_all(p.usbFolder, ec);
    fs::remove(p.busLink, ec);
  }
  if (p.ptyMaster >= 0) close(p.ptyMaster);
  plugged_.erase(it);
}

void FakeSysfs::BeginUnplug(const std::string& name) {
  auto it = plugged_.find(name);
  // Unknown names and board ports are ignored.
  if (it == plugged_.end() || it->second.usbFolder.empty()) return;
  std::error_code ec;
  for (const char* attribute : {"idVendor", "idProduct"}) fs::remove(it->second.usbFolder + "/" + attribute, ec);
  fs::remove(it->second.interfaceFolder + "/bInterfaceNumber", ec);
}

void FakeSysfs::SetModuleVersion(const std::string& driver, const std::string& version) {
  WriteAttribute(fs::path(sys_) / "module" / driver / "version", version);
}
