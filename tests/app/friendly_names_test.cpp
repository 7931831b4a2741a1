/*
 * Tests the friendly-name helpers: the three name predicates for Qualcomm storage, Qualcomm
 * download ports and MediaTek preloader ports, and the builder that makes a driver-style name from
 * a vendor/product pair, a device kind and a node name. It also tests the ParseFriendlyName
 * methods of the Qualcomm and MediaTek detectors, which take the port name and number from a
 * parenthesised port at the end of the name. Each table row holds one name and the expected result
 * of every function, and the failure message prints the name.
 */
#include "app/friendly_names.h"

#include <gtest/gtest.h>

#include "app/device_detector.h"
#include "app/device_detector_mtk.h"

namespace {

// The rows show that the download-port check accepts several vendor prefixes before the QDLoader
// 9008 text, that a generic serial name matches none of the three predicates, and that an empty
// name matches none either.
TEST(FriendlyNameTests, AcceptOnlyTheDriverNamesTheyServe) {
  struct Case {
    const char* name;
    bool storage, dload, preloader;
  } cases[] = {
      {"Qualcomm MMC Storage USB Device", true, false, false},
      {"Qualcomm HS-USB QDLoader 9008 (COM12)", false, true, false},
      {"Qualcomm HS-USB QDLoader 9008 (ttyUSB0)", false, true, false},
      {"Forge HS-USB QDLoader 9008 (COM3)", false, true, false},
      {"Quectel QDLoader 9008 (COM4)", false, true, false},
      {"MediaTek PreLoader USB VCOM (Android) (COM7)", false, false, true},
      {"qualcomm hs-usb qdloader 9008 (COM1)", false, false, false},  // case matters
      {"USB Serial Port (COM1)", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsQualcommStorageDevice(c.name), c.storage) << c.name;
    EXPECT_EQ(IsQualcommDloadPort(c.name), c.dload) << c.name;
    EXPECT_EQ(IsMtkPreloaderPort(c.name), c.preloader) << c.name;
  }
}

// For 0x05C6/0x9008 the result depends on the kind: a port gets the download-port name with its
// node in parentheses, and a disk gets the storage name. 0x0E8D/0x2000 gives a name only for a
// port, and an unknown pair such as 0x1A86/0x7523 gives an empty string.
TEST(FriendlyNames, NameTheDeviceAsItsWindowsDriverDoes) {
  EXPECT_EQ(DriverFriendlyName({0x05C6, 0x9008}, DEVICE_KIND_PORT, "ttyUSB2"), "Qualcomm HS-USB QDLoader 9008 (ttyUSB2)");
  EXPECT_EQ(DriverFriendlyName({0x05C6, 0x9008}, DEVICE_KIND_DISK, "sdb"), "Qualcomm MMC Storage USB Device");
  EXPECT_EQ(DriverFriendlyName({0x0E8D, 0x2000}, DEVICE_KIND_PORT, "ttyACM0"),
            "MediaTek PreLoader USB VCOM (Android) (ttyACM0)");
  EXPECT_EQ(DriverFriendlyName({0x0E8D, 0x2000}, DEVICE_KIND_DISK, "sdb"), "");
  EXPECT_EQ(DriverFriendlyName({0x1A86, 0x7523}, DEVICE_KIND_PORT, "ttyUSB0"), "");
}

TEST(ParseFriendlyName, TakesThePortOutOfWindowsAndLinuxNames) {
  // In the rows, the Qualcomm parser turns a MediaTek name into a garbled port with number 0,
  // while the MediaTek parser reads both name forms. A ten-digit COM port keeps its full name but
  // yields only its first nine digits, 123456789, as the number, and a bare "COM" yields 0.
  struct Case {
    const char* name;
    std::string qualcommPort;
    int32_t qualcommNumber;
    std::string mediatekPort;
    int32_t mediatekNumber;
  } cases[] = {
      {"Qualcomm HS-USB QDLoader 9008 (COM12)", "COM12", 12, "COM12", 12},
      {"MediaTek PreLoader USB VCOM (Android) (COM7)", "COM (Android) (COM7", 0, "COM7", 7},
      {"Qualcomm HS-USB QDLoader 9008 (ttyUSB3)", "ttyUSB3", 3, "ttyUSB3", 3},
      {"MediaTek PreLoader USB VCOM (Android) (ttyACM11)", "COM (Android) (ttyACM11", 0, "ttyACM11", 11},
      {"Port (COM1234567890)", "COM1234567890", 123456789, "COM1234567890", 123456789},  // nine digits read
      {"Port (COM)", "COM", 0, "COM", 0},
  };
  DeviceDetector qualcomm;
  DeviceDetectorMtk mediatek;
  for (const auto& c : cases) {
    PortRecord q, m;
    qualcomm.ParseFriendlyName(c.name, q);
    mediatek.ParseFriendlyName(c.name, m);
    // Once a port is found, the Qualcomm parser stores the whole name unchanged.
    EXPECT_EQ(q.friendlyName, c.name);
    EXPECT_EQ(q.portName, c.qualcommPort) << c.name;
    EXPECT_EQ(q.portNumber, c.qualcommNumber) << c.name;
    EXPECT_EQ(m.portName, c.mediatekPort) << c.name;
    EXPECT_EQ(m.portNumber, c.mediatekNumber) << c.name;
  }
}

// None of these names holds a parenthesised port, so neither parser may touch any of the three
// fields. Joining the fields gives "old" + "ttyUSB1" + "1" = "oldttyUSB11", which checks all three
// in one assertion. "Modem ttyUSB0" shows that a bare node outside parentheses is not taken.
TEST(ParseFriendlyName, LeavesTheRecordAloneWhenTheNameHoldsNoPort) {
  PortRecord before;
  before.friendlyName = "old";
  before.portName = "ttyUSB1";
  before.portNumber = 1;
  for (const char* name : {"Qualcomm MMC Storage USB Device", "", "Modem ttyUSB0"}) {
    PortRecord q = before, m = before;
    DeviceDetector().ParseFriendlyName(name, q);
    DeviceDetectorMtk().ParseFriendlyName(name, m);
    EXPECT_EQ(q.friendlyName + q.portName + std::to_string(q.portNumber), "oldttyUSB11") << name;
    EXPECT_EQ(m.friendlyName + m.portName + std::to_string(m.portNumber), "oldttyUSB11") << name;
  }
}

}  // namespace
