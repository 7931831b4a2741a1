#include "app/device_identity.h"

#include <gtest/gtest.h>

namespace {

DeviceRecord Arrived(const std::string& location, const std::string& tty, int32_t number) {
  DeviceRecord rec;
  rec.kind = DEVICE_KIND_PORT;
  rec.friendlyName = "Qualcomm HS-USB QDLoader 9008 (" + tty + ")";
  rec.portName = tty;
  rec.portNumber = number;
  rec.devicePath = "/dev/" + tty;
  rec.locationInformation = location;
  return rec;
}

TEST(DeviceIdentity, ARowIsTheUsbSocketNotTheTtyName) {
  PortRecord row = PortRecordFromDevice(Arrived("1-2", "ttyUSB0", 0));
  struct Case {
    DeviceRecord rec;
    bool matches;
  } cases[] = {
      {Arrived("1-2", "ttyUSB5", 5), true},   // same socket, new tty after a replug
      {Arrived("1-3", "ttyUSB0", 0), false},  // another phone got the old tty name
      {Arrived("1-2.1", "ttyUSB0", 0), false},
      {Arrived("", "ttyUSB0", 0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(PortMatchesDevice(row, c.rec), c.matches) << c.rec.locationInformation;

  PortRecord unknown;  // a row whose socket is not known matches nothing, not even another unknown
  EXPECT_FALSE(PortMatchesDevice(unknown, Arrived("", "ttyUSB0", 0)));
}

TEST(DeviceIdentity, ARowFollowsItsDeviceToANewTty) {
  PortRecord row = PortRecordFromDevice(Arrived("1-2", "ttyUSB0", 0));
  RefreshPortRecord(row, Arrived("1-2", "ttyUSB4", 4));
  EXPECT_EQ(row.locationInformation, "1-2");
  EXPECT_EQ(row.friendlyName, "Qualcomm HS-USB QDLoader 9008 (ttyUSB4)");
  EXPECT_EQ(row.portName, "ttyUSB4");
  EXPECT_EQ(row.portNumber, 4);
  EXPECT_EQ(row.devicePath, "/dev/ttyUSB4");
}

TEST(DeviceIdentity, RemovalPathsCompareExactly) {
  EXPECT_TRUE(SameDevicePath("/dev/ttyUSB0", "/dev/ttyUSB0"));
  EXPECT_FALSE(SameDevicePath("/dev/ttyUSB0", "/dev/TTYUSB0"));
  EXPECT_FALSE(SameDevicePath("/dev/ttyUSB0", "/dev/ttyUSB01"));
  EXPECT_FALSE(SameDevicePath("", ""));
}

}  // namespace
