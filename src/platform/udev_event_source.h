#pragma once
// Device events from the udev daemon's netlink broadcasts (serial ports and whole disks).
#include <string>
#include <thread>

#include "platform/device_event_source.h"

struct udev;
struct udev_monitor;

class UdevEventSource : public DeviceEventSource {
 public:
  UdevEventSource() = default;
  ~UdevEventSource() override;
  UdevEventSource(const UdevEventSource&) = delete;
  UdevEventSource& operator=(const UdevEventSource&) = delete;

  bool Start(DeviceEventCallback onEvent) override;
  void Stop() override;
  std::string LastError() const override { return lastError_; }

 private:
  bool Fail(const char* what, int error);
  void Run();
  void DeliverOne();
  void Release();

  DeviceEventCallback onEvent_;
  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
  int stopFd_ = -1;  // an eventfd that wakes the thread to end
  std::thread thread_;
  std::string lastError_;
};
