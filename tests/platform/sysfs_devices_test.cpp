/*
 * Tests sysfs device discovery against a FakeSysfs tree. EnumClassDevices lists the devices of a
 * subsystem with their node path, and for USB devices also their ids, port path, interface and
 * driver. UsbPlaceFromSysPath takes the port path and interface out of a single sysfs device path.
 * UsbDeviceDrivers names the drivers of the device at a port, but only when its ids match.
 */
#include "platform/sysfs_devices.h"

#include <gtest/gtest.h>

#include <tuple>

#include "support/fake_sysfs.h"

namespace {

TEST(EnumClassDevices, DescribesHardwareDevicesWithTheirUsbAncestry) {
  FakeSysfs tree;
  tree.AddUsbTty({.location = "1-2.3", .vendorId = "0e8d", .productId = "2000", .driver = "cdc_acm"}, "ttyACM0");
  tree.AddBoardTty("ttyS0");
  tree.AddUsbDisk({.location = "2-1"}, "sdb");

  auto ttys = EnumClassDevices(tree.Paths(), kTtySubsystem);
  ASSERT_EQ(ttys.size(), 2u);
  EXPECT_EQ(ttys[0].name, "ttyACM0");
  EXPECT_EQ(ttys[0].devicePath, tree.Paths().devRoot + "/ttyACM0");
  EXPECT_TRUE(ttys[0].onUsb);
  EXPECT_EQ(ttys[0].usbId, (UsbId{0x0E8D, 0x2000}));
  EXPECT_EQ(ttys[0].usbPath, "1-2.3");
  EXPECT_EQ(ttys[0].usbInterface, "1.0");
  EXPECT_EQ(ttys[0].driver, "cdc_acm");
  EXPECT_EQ(ttys[1].name, "ttyS0");
  EXPECT_FALSE(ttys[1].onUsb);

  auto disks = EnumClassDevices(tree.Paths(), kBlockSubsystem);
  // AddUsbDisk also adds a partition, which must not be listed.
  ASSERT_EQ(disks.size(), 1u) << "the partition sdb1 is not a disk";
  EXPECT_EQ(disks[0].name, "sdb");
  EXPECT_EQ(disks[0].usbPath, "2-1");
  // As with ttyUSB0 in the tests below, a device added without a driver reports qcserial.
  EXPECT_EQ(disks[0].driver, "qcserial");
}

TEST(EnumClassDevices, BothSerialLayoutsHangOffTheirInterface) {
  FakeSysfs tree;
  tree.AddUsbTty({.location = "1-2"}, "ttyUSB0");                     // <interface>/ttyUSB0/tty/ttyUSB0
  tree.AddUsbTty({.location = "1-3", .driver = "cdc_acm"}, "ttyACM0");  // <interface>/tty/ttyACM0
  auto ttys = EnumClassDevices(tree.Paths(), kTtySubsystem);
  ASSERT_EQ(ttys.size(), 2u);
  // ttyACM0 comes back at index 0 although it was added second.
  for (const auto& [tty, path, driver] : {std::tuple{0, "1-3", "cdc_acm"}, std::tuple{1, "1-2", "qcserial"}}) {
    EXPECT_TRUE(ttys[tty].onUsb) << ttys[tty].name;
    EXPECT_EQ(ttys[tty].usbPath, path);
    EXPECT_EQ(ttys[tty].usbInterface, "1.0");
    EXPECT_EQ(ttys[tty].driver, driver);
  }
}

// While BeginUnplug is under way a device must not be placed on the root hub; it reports off USB
// with no port path.
TEST(EnumClassDevices, ADeviceCaughtWhileItIsUnpluggedIsOffUsbNotOnTheRootHub) {
  FakeSysfs tree;
  tree.AddUsbTty({.location = "1-2"}, "ttyUSB0");
  tree.AddUsbTty({.location = "1-3", .driver = "cdc_acm"}, "ttyACM0");
  tree.BeginUnplug("ttyUSB0");
  tree.BeginUnplug("ttyACM0");
  const auto devs = EnumClassDevices(tree.Paths(), kTtySubsystem);
  ASSERT_EQ(devs.size(), 2u);
  for (const auto& dev : devs) {
    EXPECT_FALSE(dev.onUsb) << dev.name << " taken for " << dev.usbPath;
    EXPECT_EQ(dev.usbPath, "") << dev.name;
  }
}

// The port path is the device folder that directly holds an interface folder named
// <port>:<config>.<interface>, and the interface is what follows the colon. A root hub's own
// interface, a non-USB device, an interface whose prefix differs from its parent folder, and an
// empty path all give empty strings.
TEST(UsbPlaceFromSysPath, FindsThePortPathAndInterfaceOfAnyLayout) {
  struct Case {
    const char* path;
    const char* usbPath;
    const char* usbInterface;
  } cases[] = {
      {"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", "1-2", "1.0"},
      {"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.4/1-2.4:1.2/tty/ttyACM1", "1-2.4", "1.2"},
      {"/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host3/target3:0:0/3:0:0:0/block/sdb", "2-1", "1.0"},
      {"/devices/pci0000:00/0000:00:14.0/usb1/1-0:1.0/ttyX", "", ""},  // a root hub's own interface
      {"/devices/platform/serial8250/tty/ttyS0", "", ""},
      {"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-3:1.0/tty/ttyACM0", "", ""},  // not inside its device
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const UsbPlace place = UsbPlaceFromSysPath(c.path);
    EXPECT_EQ(place.usbPath, c.usbPath) << c.path;
    EXPECT_EQ(place.usbInterface, c.usbInterface) << c.path;
  }
}

TEST(EnumClassDevices, AnEmptyOrMissingTreeHasNoDevices) {
  // A sysRoot that does not exist gives an empty list rather than an error.
  PlatformPaths nowhere;
  nowhere.sysRoot = "/nonexistent-sysfs";
  EXPECT_TRUE(EnumClassDevices(nowhere, kTtySubsystem).empty());
  FakeSysfs tree;
  EXPECT_TRUE(EnumClassDevices(tree.Paths(), kBlockSubsystem).empty());
}

TEST(UsbDeviceDrivers, NamesTheDriversOfAPresentDeviceWithTheRightIds) {
  FakeSysfs tree;
  tree.AddUsbTty({.location = "1-2"}, "ttyUSB0");
  // The ids must match the device at the port; a port with nothing on it, or one that climbs out
  // with .., gives no drivers.
  EXPECT_EQ(UsbDeviceDrivers(tree.Paths(), "1-2", {0x05C6, 0x9008}), std::vector<std::string>{"qcserial"});
  EXPECT_TRUE(UsbDeviceDrivers(tree.Paths(), "1-2", {0x0E8D, 0x2000}).empty());
  EXPECT_TRUE(UsbDeviceDrivers(tree.Paths(), "1-9", {0x05C6, 0x9008}).empty());
  EXPECT_TRUE(UsbDeviceDrivers(tree.Paths(), "../../..", {0x05C6, 0x9008}).empty());
}

}  // namespace
