#pragma once
// A fake kernel device tree for detection tests: sysfs folders laid out as the kernel lays
// out USB serial ports and USB disks, a /dev folder whose device nodes are links to
// pseudo-terminals, and a state folder. Plugging and unplugging edit the tree in place.
#include <map>
#include <string>

#include "platform/platform_paths.h"
#include "support/temp_dir.h"

struct FakeUsbDevice {
  std::string location = "1-2";  // USB port path, the device's folder name
  std::string vendorId = "05c6"; // empty: the attribute is missing
  std::string productId = "9008";
  std::string driver = "qcserial";
};

class FakeSysfs {
 public:
  FakeSysfs();
  ~FakeSysfs();
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  PlatformPaths Paths() const;
  std::string StateDir() const;
  // The folder that holds the whole tree.
  const std::filesystem::path& Root() const { return dir_.Path(); }

  // Plugs a USB serial port "ttyUSBn"/"ttyACMn"; returns its device node path. A cdc_acm
  // port sits at <interface>/tty/<name>, a usb-serial one (qcserial and the others) at
  // <interface>/<name>/tty/<name>, as the kernel lays them out. The node links to a
  // pseudo-terminal of its own, or to `nodeTarget` (a simulated phone's).
  std::string AddUsbTty(const FakeUsbDevice& usb, const std::string& ttyName, const std::string& nodeTarget = {});
  // Plugs a USB disk "sdX" with one partition; returns its device node path.
  std::string AddUsbDisk(const FakeUsbDevice& usb, const std::string& blockName);
  // A serial port on the main board ("ttyS0"), not on USB.
  std::string AddBoardTty(const std::string& ttyName);
  // Unplugs the device that owns node `name` (its class entry, node and USB folder go; the
  // USB folder stays while another node of the same USB device is plugged).
  void Unplug(const std::string& name);
  // The first steps of an unplug: the USB device's ids and its interface's number are gone
  // while the class entry of `name` is still listed.
  void BeginUnplug(const std::string& name);
  // Gives a kernel module a version attribute.
  void SetModuleVersion(const std::string& driver, const std::string& version);

 private:
  struct Plugged {
    std::string classEntry;  // sys/class/<subsystem>/<name>
    std::string node;        // dev/<name>
    std::string usbFolder;   // the USB device's folder, empty off USB
    std::string interfaceFolder;
    std::string busLink;     // sys/bus/usb/devices/<location>
    int ptyMaster = -1;
  };

  std::string UsbInterfaceFolder(const FakeUsbDevice& usb, Plugged& plugged);
  std::string MakeNode(const std::string& name, Plugged& plugged, const std::string& target = {});
  void MakeClassEntry(const std::string& subsystem, const std::string& name, const std::string& folder,
                      const std::string& deviceFolder, const std::string& dev, Plugged& plugged);

  TempDir dir_;
  std::string sys_;
  std::string hub_;
  std::map<std::string, Plugged> plugged_;
  int nextMinor_ = 0;
};
