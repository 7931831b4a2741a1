/*
 * Watches udev broadcasts on a thread of its own and turns each tty or whole-disk add or remove
 * event into a DeviceEvent for the callback. Start opens the monitor through the factory and
 * creates an eventfd before it starts the thread. Run polls both descriptors: a readable monitor
 * delivers one event, and a readable eventfd ends the loop. The callback therefore runs on that
 * thread. Stop signals the eventfd, joins the thread and only then releases the monitor and the
 * descriptor.
 */
#include "platform/udev_event_source.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/error_text.h"
#include "platform/sysfs_devices.h"
#include "core/base/tool_thread.h"

namespace {

std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

class NetlinkUdevMonitor : public UdevMonitor {
 public:
  ~NetlinkUdevMonitor() override {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
  }

  bool Open(std::string& error) {
    udev_ = udev_new();
    if (udev_ == nullptr) return Fail(error, "udev_new", errno);
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr) return Fail(error, "udev_monitor_new_from_netlink", errno);
    // Only tty devices of any type and block devices of type "disk" pass the filter, so partitions
    // never reach Receive.
    int rc = udev_monitor_filter_add_match_subsystem_devtype(monitor_, kTtySubsystem, nullptr);
    if (rc >= 0) rc = udev_monitor_filter_add_match_subsystem_devtype(monitor_, kBlockSubsystem, "disk");
    if (rc >= 0) rc = udev_monitor_enable_receiving(monitor_);
    // The libudev calls return a negative errno, which is negated to get the error text.
    if (rc < 0) return Fail(error, "udev_monitor_enable_receiving", -rc);
    return true;
  }

  int Fd() const override { return udev_monitor_get_fd(monitor_); }

  bool Receive(UdevEventFields& out) override {
    udev_device* dev = udev_monitor_receive_device(monitor_);
    if (dev == nullptr) return false;
    // The strings are copied out before the unref, because the pointers belong to dev.
    out = {Text(udev_device_get_action(dev)), Text(udev_device_get_subsystem(dev)),
           Text(udev_device_get_devnode(dev)), Text(udev_device_get_devpath(dev))};
    udev_device_unref(dev);
    return true;
  }

 private:
  static bool Fail(std::string& error, const char* what, int code) {
    error = std::string(what) + ": " + ErrorText(code);
    return false;
  }

  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
};

}  // namespace

std::unique_ptr<UdevMonitor> OpenUdevMonitor(std::string& error) {
  auto monitor = std::make_unique<NetlinkUdevMonitor>();
  if (!monitor->Open(error)) return nullptr;
  return monitor;
}

std::optional<DeviceEvent> DeviceEventFromUdev(const UdevEventFields& fields) {
  DeviceEvent event;
  if (fields.action == "add") {
    event.type = DEVICE_EVENT_ARRIVAL;
  } else if (fields.action == "remove") {
    event.type = DEVICE_EVENT_REMOVAL;
  } else {
    return std::nullopt;
  }
  // Events for devices without a node, or with no subsystem, are dropped.
  if (fields.devnode.empty() || fields.subsystem.empty()) return std::nullopt;
  event.interfaceClass = fields.subsystem;
  event.devicePath = fields.devnode;
  UsbPlace place = UsbPlaceFromSysPath(fields.devpath);
  event.usbPath = std::move(place.usbPath);
  event.usbInterface = std::move(place.usbInterface);
  return event;
}

UdevEventSource::UdevEventSource(MonitorFactory openMonitor) : openMonitor_(std::move(openMonitor)) {}

UdevEventSource::~UdevEventSource() { Stop(); }

bool UdevEventSource::Start(DeviceEventCallback onEvent) {
  // Refuses a second Start while the thread runs, and refuses an empty callback.
  if (thread_.joinable() || !onEvent) return false;
  onEvent_ = std::move(onEvent);
  monitor_ = openMonitor_(lastError_);
  if (monitor_ == nullptr) return false;
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) {
    lastError_ = std::string("eventfd: ") + ErrorText(errno);
    // Drops the monitor already opened, so a later Start opens a new one.
    Release();
    return false;
  }
  thread_ = StartToolThread([this] { Run(); });
  return true;
}

void UdevEventSource::Stop() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    // Writing 1 to the eventfd counter makes it readable, which wakes the poll.
    ssize_t n = write(stopFd_, &one, sizeof one);
    (void)n;
    thread_.join();
  }
  // Runs after the join, so the thread never polls a closed descriptor.
  Release();
}

void UdevEventSource::Release() {
  if (stopFd_ >= 0) close(stopFd_);
  stopFd_ = -1;
  monitor_.reset();
}

void UdevEventSource::Run() {
  pollfd fds[2] = {{monitor_->Fd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    // Waits with no time-out; an interrupted poll is retried, and any other poll error ends the
    // thread without an event.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop is checked first, so an event that arrives together with Stop is not delivered.
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      DeliverOne();
    } else if (fds[0].revents != 0) {
      fds[0].fd = -1;  // a stream that ended says nothing more; wait for the stop alone
    }
  }
}

void UdevEventSource::DeliverOne() {
  UdevEventFields fields;
  // If the event cannot be read, it is skipped and polling goes on.
  if (!monitor_->Receive(fields)) return;
  if (std::optional<DeviceEvent> event = DeviceEventFromUdev(fields)) onEvent_(*event);
}
