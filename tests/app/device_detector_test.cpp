/*
 * Tests the Qualcomm and MediaTek detectors against a fake sysfs tree: which plugged interfaces
 * each lists and in what order, what a scan prints, how one arriving interface is judged, and what
 * is kept after devices leave. Each record is flattened to a string by Describe, so whole lists
 * compare at once. RememberDevice feeds the rows GetRegisteredPorts returns, and those rows
 * outlast unplugging.
 */
#include "app/device_detector.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>

#include "app/device_detector_mtk.h"
#include "core/base/console.h"
#include "support/fake_sysfs.h"

namespace {

// One device that each detector takes, as the expected rows below show: the Qualcomm one in socket
// 1-2, the MediaTek one in 1-3.
const FakeUsbDevice kQualcomm{.location = "1-2", .vendorId = "05c6", .productId = "9008", .driver = "qcserial"};
const FakeUsbDevice kMediaTek{.location = "1-3", .vendorId = "0e8d", .productId = "2000", .driver = "cdc_acm"};

// kind|friendly name|port name|port number|node|USB port path
std::string Describe(const DeviceRecord& r, const std::string& devRoot) {
  // Strips the fake tree's device root, so expectations hold whatever temporary folder the tree is
  // in: with devRoot /r/dev, the path /r/dev/ttyUSB3 gives ttyUSB3, and the trailing / keeps
  // /r/devx/a whole.
  std::string node = r.devicePath.starts_with(devRoot + "/") ? r.devicePath.substr(devRoot.size() + 1) : r.devicePath;
  return std::to_string(r.kind) + "|" + r.friendlyName + "|" + r.portName + "|" + std::to_string(r.portNumber) +
         "|" + node + "|" + r.locationInformation;
}

std::vector<std::string> DescribeAll(const std::vector<DeviceRecord>& records, const std::string& devRoot) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(Describe(r, devRoot));
  return out;
}

// One plug-in scene and the rows each detector should list for it, as Describe strings.
struct TreeCase {
  const char* name;
  std::function<void(FakeSysfs&)> plug;
  std::vector<std::string> qualcomm;
  std::vector<std::string> mediatek;
};

// Disks come before ports. The last case lists ttyUSB2 before ttyUSB10, which is neither the order
// they were added in nor the string order of the names. It also shows that the fake's default ids
// are ones the Qualcomm detector takes.
TEST(DeviceDetector, ListsTheToolsDevicesDisksFirst) {
  const TreeCase cases[] = {
      {"qualcomm port", [](FakeSysfs& t) { t.AddUsbTty(kQualcomm, "ttyUSB3"); },
       {"2|Qualcomm HS-USB QDLoader 9008 (ttyUSB3)|ttyUSB3|3|ttyUSB3|1-2"}, {}},
      {"mediatek port", [](FakeSysfs& t) { t.AddUsbTty(kMediaTek, "ttyACM7"); },
       {}, {"2|MediaTek PreLoader USB VCOM (Android) (ttyACM7)|ttyACM7|7|ttyACM7|1-3"}},
      {"qualcomm storage disk", [](FakeSysfs& t) { t.AddUsbDisk(kQualcomm, "sdb"); },
       {"1|Qualcomm MMC Storage USB Device||0|sdb|1-2"}, {}},
      {"foreign devices",
       [](FakeSysfs& t) {
         // A tty and a disk with other ids, and a board serial port, are listed by neither
         // detector.
         t.AddUsbTty({.location = "1-4", .vendorId = "1a86", .productId = "7523", .driver = "ch341"}, "ttyUSB0");
         t.AddUsbDisk({.location = "1-5", .vendorId = "0781", .productId = "5567", .driver = "usb-storage"}, "sda");
         t.AddBoardTty("ttyS0");
       },
       {}, {}},
      {"missing product id",
       [](FakeSysfs& t) { t.AddUsbTty({.location = "1-2", .vendorId = "05c6", .productId = ""}, "ttyUSB0"); },
       {}, {}},
      {"missing vendor id",
       [](FakeSysfs& t) { t.AddUsbTty({.location = "1-2", .vendorId = "", .productId = "2000"}, "ttyACM0"); },
       {}, {}},
      {"two phones and a disk",
       [](FakeSysfs& t) {
         t.AddUsbTty({.location = "1-4"}, "ttyUSB10");
         t.AddUsbTty({.location = "1-3"}, "ttyUSB2");
         t.AddUsbDisk({.location = "1-2"}, "sdc");
       },
       {"1|Qualcomm MMC Storage USB Device||0|sdc|1-2",
        "2|Qualcomm HS-USB QDLoader 9008 (ttyUSB2)|ttyUSB2|2|ttyUSB2|1-3",
        "2|Qualcomm HS-USB QDLoader 9008 (ttyUSB10)|ttyUSB10|10|ttyUSB10|1-4"},
       {}},
  };
  // Each case gets a fresh tree, so no device from one case leaks into the next; the capture keeps
  // the detectors' printing out of the test log.
  for (const auto& c : cases) {
    FakeSysfs tree;
    c.plug(tree);
    ScopedConsoleCapture console;
    EXPECT_EQ(DescribeAll(DeviceDetector(tree.Paths()).EnumPresentDevices(), tree.Paths().devRoot), c.qualcomm)
        << c.name;
    EXPECT_EQ(DescribeAll(DeviceDetectorMtk(tree.Paths()).EnumPresentDevices(), tree.Paths().devRoot), c.mediatek)
        << c.name;
  }
}

// Every tty is printed with a running index from 1, the board port included, though it is never
// listed. Handle packs the major number above bit 20 and the minor below it, so 188:1 gives 188 *
// 1048576 + 1 = 197132289.
TEST(DeviceDetector, PrintsEveryInterfaceItLooksAt) {
  FakeSysfs tree;
  tree.AddBoardTty("ttyS0");
  tree.AddUsbTty(kQualcomm, "ttyUSB0");
  ScopedConsoleCapture console;
  DeviceDetector(tree.Paths()).EnumPresentDevices();
  const std::string dev = tree.Paths().devRoot;
  // The board port gets device number 4:64, the USB port 188:1 (see the fake tree).
  EXPECT_EQ(console.Out(), "\n[index:1]\n  dev_path=" + dev + "/ttyS0\n  Handle=" + std::to_string(4 << 20 | 64) +
                               "\n\n[index:2]\n  dev_path=" + dev + "/ttyUSB0\n  Handle=" +
                               std::to_string(188 << 20 | 1) + "\n");
}

// GetArrivedDevice judges one path in the class its event named: it yields a Qualcomm port or
// disk, or a MediaTek port, and nothing otherwise.
TEST(DeviceDetector, DescribesAnArrivedInterfaceOnlyWhenItIsTheToolsAndStillThere) {
  FakeSysfs tree;
  const std::string port = tree.AddUsbTty(kQualcomm, "ttyUSB0");
  const std::string disk = tree.AddUsbDisk({.location = "1-4"}, "sdb");
  // Added and then unplugged, so its path is known but no longer there.
  const std::string gone = tree.AddUsbTty({.location = "1-5"}, "ttyUSB1");
  tree.Unplug("ttyUSB1");
  std::string upper = port;
  // Swaps the trailing ttyUSB0 for TTYUSB0, so that only letter case separates it from a real
  // path.
  upper.replace(upper.size() - 7, 7, "TTYUSB0");  // the same length: only the case differs
  struct Case {
    std::string path, interfaceClass;
    int32_t qualcommKind, mediatekKind;
  } cases[] = {
      {port, "tty", DEVICE_KIND_PORT, DEVICE_KIND_NONE},
      {disk, "block", DEVICE_KIND_DISK, DEVICE_KIND_NONE},  // a MediaTek project never takes disks
      {port, "block", DEVICE_KIND_NONE, DEVICE_KIND_NONE},   // not in the class it was announced in
      {port, "usb", DEVICE_KIND_NONE, DEVICE_KIND_NONE},     // a class outside the table
      {gone, "tty", DEVICE_KIND_NONE, DEVICE_KIND_NONE},     // left again before the lookup
      {upper, "tty", DEVICE_KIND_NONE, DEVICE_KIND_NONE},    // paths are case-sensitive
      {"", "tty", DEVICE_KIND_NONE, DEVICE_KIND_NONE},
  };
  ScopedConsoleCapture console;
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceDetector(tree.Paths()).GetArrivedDevice(c.path, c.interfaceClass).kind, c.qualcommKind)
        << c.path << " " << c.interfaceClass;
    EXPECT_EQ(DeviceDetectorMtk(tree.Paths()).GetArrivedDevice(c.path, c.interfaceClass).kind, c.mediatekKind)
        << c.path << " " << c.interfaceClass;
  }
  EXPECT_EQ(Describe(DeviceDetector(tree.Paths()).GetArrivedDevice(port, "tty"), tree.Paths().devRoot),
            "2|Qualcomm HS-USB QDLoader 9008 (ttyUSB0)|ttyUSB0|0|ttyUSB0|1-2");
  // A refused arrival comes back as a default record: kind 0, empty strings and port number 0.
  DeviceRecord empty = DeviceDetector(tree.Paths()).GetArrivedDevice(gone, "tty");
  EXPECT_EQ(Describe(empty, ""), "0|||0||");
}

// Socket first, then the names and the number, then the node, which is empty once the device has
// left.
std::string Describe(const PortRecord& p) {
  return p.locationInformation + "|" + p.friendlyName + "|" + p.portName + "|" + std::to_string(p.portNumber) + "|" +
         p.devicePath;
}

// Only RememberDevice adds rows, and rows are keyed by socket: the phone back at 1-4 as ttyUSB7
// renames the first row in place, while its stay at 1-2 made a second row.
TEST(DeviceDetector, RemembersEveryInstanceSeenAfterItLeft) {
  FakeSysfs tree;
  DeviceDetector qualcomm(tree.Paths());
  DeviceDetectorMtk mediatek(tree.Paths());
  EXPECT_TRUE(qualcomm.GetRegisteredPorts().empty());
  EXPECT_TRUE(qualcomm.GetDriverVersions().empty());

  ScopedConsoleCapture console;
  tree.AddUsbTty({.location = "1-4"}, "ttyUSB0");
  tree.AddUsbTty(kMediaTek, "ttyACM0");
  tree.AddUsbDisk({.location = "1-5"}, "sdb");  // disks make no rows
  const std::vector<DeviceRecord> qualcommPresent = qualcomm.EnumPresentDevices();
  const std::vector<DeviceRecord> mediatekPresent = mediatek.EnumPresentDevices();
  EXPECT_TRUE(qualcomm.GetRegisteredPorts().empty()) << "a query alone remembers nothing";
  // The Qualcomm list holds a port and a disk here, and RememberDevice must answer true for the
  // port alone.
  for (const auto& rec : qualcommPresent) EXPECT_EQ(qualcomm.RememberDevice(rec), rec.kind == DEVICE_KIND_PORT);
  for (const auto& rec : mediatekPresent) mediatek.RememberDevice(rec);
  tree.Unplug("ttyUSB0");
  // The phone comes back on another tty in another socket, and then on another tty in the
  // first socket: that is still the first instance, under its new name.
  std::string second = tree.AddUsbTty({.location = "1-2"}, "ttyUSB1");
  qualcomm.RememberDevice(qualcomm.GetArrivedDevice(second, "tty"));
  tree.Unplug("ttyUSB1");
  std::string again = tree.AddUsbTty({.location = "1-4"}, "ttyUSB7");
  qualcomm.RememberDevice(qualcomm.GetArrivedDevice(again, "tty"));
  tree.Unplug("ttyUSB7");

  std::vector<std::string> rows;
  for (const auto& p : qualcomm.GetRegisteredPorts()) rows.push_back(Describe(p));
  EXPECT_EQ(rows, (std::vector<std::string>{"1-4|Qualcomm HS-USB QDLoader 9008 (ttyUSB7)|ttyUSB7|7|",
                                            "1-2|Qualcomm HS-USB QDLoader 9008 (ttyUSB1)|ttyUSB1|1|"}));
  rows.clear();
  for (const auto& p : mediatek.GetRegisteredPorts()) rows.push_back(Describe(p));
  EXPECT_EQ(rows, (std::vector<std::string>{"1-3|MediaTek PreLoader USB VCOM (Android) (ttyACM0)|ttyACM0|0|"}));
}

// Both sockets were remembered, but 1-2 has left, so one line comes back: the present instance's
// driver with the version the fake module reports. The MediaTek detector remembered nothing and
// reports nothing.
TEST(DeviceDetector, ReportsTheDriverOfEverySeenInstanceThatIsPresent) {
  FakeSysfs tree;
  DeviceDetector qualcomm(tree.Paths());
  ScopedConsoleCapture console;
  tree.AddUsbTty({.location = "1-2"}, "ttyUSB0");
  tree.AddUsbTty({.location = "1-3"}, "ttyUSB1");
  for (const auto& rec : qualcomm.EnumPresentDevices()) qualcomm.RememberDevice(rec);
  tree.Unplug("ttyUSB0");
  tree.SetModuleVersion("qcserial", "1.2.3");
  EXPECT_EQ(qualcomm.GetDriverVersions(), std::vector<std::string>{"qcserial 1.2.3"});
  EXPECT_TRUE(DeviceDetectorMtk(tree.Paths()).GetDriverVersions().empty());
}

// Each variant answers its own vendor and product pair, and reassigning the base pointer deletes
// the MediaTek detector through DeviceDetector's virtual destructor.
TEST(DeviceDetector, ServesOneUsbIdPerVariantAndIsDeletedThroughItsBase) {
  static_assert(std::has_virtual_destructor_v<DeviceDetector>);
  FakeSysfs tree;
  std::unique_ptr<DeviceDetector> detector = std::make_unique<DeviceDetectorMtk>(tree.Paths());
  EXPECT_EQ(detector->GetUsbEnumKey(), (UsbId{0x0E8D, 0x2000}));
  detector = std::make_unique<DeviceDetector>(tree.Paths());
  EXPECT_EQ(detector->GetUsbEnumKey(), (UsbId{0x05C6, 0x9008}));
}

}  // namespace
