#include "platform/sysfs_devices.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(ttys[0].driver, "cdc_acm");
  EXPECT_EQ(ttys[1].name, "ttyS0");
  EXPECT_FALSE(ttys[1].onUsb);

  auto disks = EnumClassDevices(tree.Paths(), kBlockSubsystem);
  ASSERT_EQ(disks.size(), 1u) << "the partition sdb1 is not a disk";
  EXPECT_EQ(disks[0].name, "sdb");
  EXPECT_EQ(disks[0].usbPath, "2-1");
  EXPECT_EQ(disks[0].driver, "qcserial");
}

TEST(EnumClassDevices, AnEmptyOrMissingTreeHasNoDevices) {
  PlatformPaths nowhere;
  nowhere.sysRoot = "/nonexistent-sysfs";
  EXPECT_TRUE(EnumClassDevices(nowhere, kTtySubsystem).empty());
  FakeSysfs tree;
  EXPECT_TRUE(EnumClassDevices(tree.Paths(), kBlockSubsystem).empty());
}

TEST(UsbDeviceDrivers, NamesTheDriversOfAPresentDeviceWithTheRightIds) {
  FakeSysfs tree;
  tree.AddUsbTty({.location = "1-2"}, "ttyUSB0");
  EXPECT_EQ(UsbDeviceDrivers(tree.Paths(), "1-2", {0x05C6, 0x9008}), std::vector<std::string>{"qcserial"});
  EXPECT_TRUE(UsbDeviceDrivers(tree.Paths(), "1-2", {0x0E8D, 0x2000}).empty());
  EXPECT_TRUE(UsbDeviceDrivers(tree.Paths(), "1-9", {0x05C6, 0x9008}).empty());
  EXPECT_TRUE(UsbDeviceDrivers(tree.Paths(), "../../..", {0x05C6, 0x9008}).empty());
}

}  // namespace
