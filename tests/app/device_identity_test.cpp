/*
 * Checks how a row is matched to a device: by USB socket, interface and kind, not by tty name.
 * Also checks how a row takes on a device's new names, and what kind a removal event yields.
 */
#include "app/device_identity.h"

#include <gtest/gtest.h>

namespace {

// Builds a Qualcomm-style record for the given socket and node /dev/<tty>; kind and interface
// default to a port on interface 1.0.
DeviceRecord Arrived(const std::string& location, const std::string& tty, int32_t number,
                     int32_t kind = DEVICE_KIND_PORT, const std::string& usbInterface = "1.0") {
  DeviceRecord rec;
  rec.kind = kind;
  rec.usbInterface = usbInterface;
  rec.friendlyName = "Qualcomm HS-USB QDLoader 9008 (" + tty + ")";
  rec.portName = tty;
  rec.portNumber = number;
  rec.devicePath = "/dev/" + tty;
  rec.locationInformation = location;
  return rec;
}

TEST(DeviceIdentity, ARowIsTheUsbSocketInterfaceAndKindNotTheTtyName) {
  PortRecord row = PortRecordFromDevice(Arrived("1-2", "ttyUSB0", 0));
  // With no interface, the seen row matches every port on its socket, whatever that port's
  // interface.
  PortRecord seen;  // a row of a seen instance: its interface is not known yet
  seen.locationInformation = "1-2";
  struct Case {
    const char* what;
    DeviceRecord rec;
    bool matchesRow, matchesSeen;
  } cases[] = {
      {"same socket, new tty after a replug", Arrived("1-2", "ttyUSB5", 5), true, true},
      {"another phone got the old tty name", Arrived("1-3", "ttyUSB0", 0), false, false},
      {"a socket below it", Arrived("1-2.1", "ttyUSB0", 0), false, false},
      {"no socket known", Arrived("", "ttyUSB0", 0), false, false},
      {"the phone's disk", Arrived("1-2", "sdb", 0, DEVICE_KIND_DISK), false, false},
      {"another interface of the phone", Arrived("1-2", "ttyUSB1", 1, DEVICE_KIND_PORT, "1.2"), false, true},
      {"a removal that knows no interface", Arrived("1-2", "ttyUSB0", 0, DEVICE_KIND_PORT, ""), true, true},
  };
  // An empty interface in the record still matches a row that has one, so a removal that carries
  // no interface finds its row.
  for (const auto& c : cases) {
    EXPECT_EQ(PortMatchesDevice(row, c.rec), c.matchesRow) << c.what;
    EXPECT_EQ(PortMatchesDevice(seen, c.rec), c.matchesSeen) << c.what;
  }
  PortRecord unknown;  // a row whose socket is not known matches nothing, not even another unknown
  EXPECT_FALSE(PortMatchesDevice(unknown, Arrived("", "ttyUSB0", 0)));
}

// Refreshing keeps the socket and takes every name, the number and the node from the device.
TEST(DeviceIdentity, ARowFollowsItsDeviceToANewTty) {
  PortRecord row = PortRecordFromDevice(Arrived("1-2", "ttyUSB0", 0));
  RefreshPortRecord(row, Arrived("1-2", "ttyUSB4", 4));
  EXPECT_EQ(row.locationInformation, "1-2");
  EXPECT_EQ(row.friendlyName, "Qualcomm HS-USB QDLoader 9008 (ttyUSB4)");
  EXPECT_EQ(row.portName, "ttyUSB4");
  EXPECT_EQ(row.portNumber, 4);
  EXPECT_EQ(row.devicePath, "/dev/ttyUSB4");
}

// The event's fields run type, class, node, socket, interface. The class alone picks the kind: tty
// gives a port, block a disk, usb none.
TEST(DeviceIdentity, ARemovalNamesTheDevicesPlaceAndKind) {
  const DeviceRecord port = RemovedDevice({DEVICE_EVENT_REMOVAL, "tty", "/dev/ttyUSB0", "1-2", "1.0"});
  EXPECT_EQ(port.kind, DEVICE_KIND_PORT);
  EXPECT_EQ(port.locationInformation, "1-2");
  EXPECT_EQ(port.usbInterface, "1.0");
  EXPECT_EQ(port.devicePath, "/dev/ttyUSB0");
  EXPECT_EQ(RemovedDevice({DEVICE_EVENT_REMOVAL, "block", "/dev/sdb", "1-2", "1.0"}).kind, DEVICE_KIND_DISK);
  EXPECT_EQ(RemovedDevice({DEVICE_EVENT_REMOVAL, "usb", "/dev/bus/usb/001/002", "1-2", ""}).kind, DEVICE_KIND_NONE);
}

}  // namespace
