#pragma once
// Device events from the udev daemon's broadcasts (serial ports and whole disks).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/device_event_source.h"

// The fields of one udev event that the tool reads.
struct UdevEventFields {
  std::string action;     // "add", "remove", "change", ...
  std::string subsystem;  // "tty", "block"
  std::string devnode;    // "/dev/ttyUSB0"; empty for a device without a node
  std::string devpath;    // the sysfs path, e.g. "/devices/.../1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0"
};

// The device event of a udev event: arrivals and removals of devices with a node, with the
// USB place read from the sysfs path (a removed device's folders are gone already).
std::optional<DeviceEvent> DeviceEventFromUdev(const UdevEventFields& fields);

// Where udev events come from: the daemon's netlink monitor, or a recorded stream in tests.
class UdevMonitor {
 public:
  virtual ~UdevMonitor() = default;
  // Readable (poll) while an event waits.
  virtual int Fd() const = 0;
  // The next event; false when none could be read.
  virtual bool Receive(UdevEventFields& out) = 0;
};

// A monitor of the daemon's tty and disk events, or null with `error` set.
std::unique_ptr<UdevMonitor> OpenUdevMonitor(std::string& error);

class UdevEventSource : public DeviceEventSource {
 public:
  using MonitorFactory = std::function<std::unique_ptr<UdevMonitor>(std::string& error)>;
  explicit UdevEventSource(MonitorFactory openMonitor = OpenUdevMonitor);
  ~UdevEventSource() override;
  UdevEventSource(const UdevEventSource&) = delete;
  UdevEventSource& operator=(const UdevEventSource&) = delete;

  bool Start(DeviceEventCallback onEvent) override;
  void Stop() override;
  std::string LastError() const override { return lastError_; }

 private:
  void Run();
  void DeliverOne();
  void Release();

  MonitorFactory openMonitor_;
  DeviceEventCallback onEvent_;
  std::unique_ptr<UdevMonitor> monitor_;
  int stopFd_ = -1;  // an eventfd that wakes the thread to end
  std::thread thread_;
  std::string lastError_;
};
