#pragma once
// Device events found by comparing snapshots of the USB serial ports and disks in sysfs,
// taken every GlobalTiming().devicePollMs, for machines without a udev daemon.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/device_event_source.h"

class PollingEventSource : public DeviceEventSource {
 public:
  explicit PollingEventSource(PlatformPaths paths);
  ~PollingEventSource() override;
  PollingEventSource(const PollingEventSource&) = delete;
  PollingEventSource& operator=(const PollingEventSource&) = delete;

  bool Start(DeviceEventCallback onEvent) override;
  void Stop() override;
  std::string LastError() const override { return {}; }

 private:
  // Key: subsystem, name, USB port path and interface, so that another device taking the same node
  // name between two polls still shows as a removal and an arrival.
  using Snapshot = std::map<std::string, DeviceEvent>;

  Snapshot Take() const;
  void Run(Snapshot previous);
  bool WaitForNextPoll();

  PlatformPaths paths_;
  DeviceEventCallback onEvent_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};
