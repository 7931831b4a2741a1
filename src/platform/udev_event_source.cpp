#include "platform/udev_event_source.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/error_text.h"
#include "platform/sysfs_devices.h"

UdevEventSource::~UdevEventSource() { Stop(); }

bool UdevEventSource::Fail(const char* what, int error) {
  lastError_ = std::string(what) + ": " + ErrorText(error);
  Release();
  return false;
}

bool UdevEventSource::Start(DeviceEventCallback onEvent) {
  if (thread_.joinable() || !onEvent) return false;
  onEvent_ = std::move(onEvent);
  udev_ = udev_new();
  if (udev_ == nullptr) return Fail("udev_new", errno);
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ == nullptr) return Fail("udev_monitor_new_from_netlink", errno);
  int rc = udev_monitor_filter_add_match_subsystem_devtype(monitor_, kTtySubsystem, nullptr);
  if (rc >= 0) rc = udev_monitor_filter_add_match_subsystem_devtype(monitor_, kBlockSubsystem, "disk");
  if (rc >= 0) rc = udev_monitor_enable_receiving(monitor_);
  if (rc < 0) return Fail("udev_monitor_enable_receiving", -rc);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) return Fail("eventfd", errno);
  thread_ = std::thread(&UdevEventSource::Run, this);
  return true;
}

void UdevEventSource::Stop() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    ssize_t n = write(stopFd_, &one, sizeof one);
    (void)n;
    thread_.join();
  }
  Release();
}

void UdevEventSource::Release() {
  if (stopFd_ >= 0) close(stopFd_);
  stopFd_ = -1;
  if (monitor_ != nullptr) udev_monitor_unref(monitor_);
  monitor_ = nullptr;
  if (udev_ != nullptr) udev_unref(udev_);
  udev_ = nullptr;
}

void UdevEventSource::Run() {
  pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) DeliverOne();
  }
}

void UdevEventSource::DeliverOne() {
  udev_device* dev = udev_monitor_receive_device(monitor_);
  if (dev == nullptr) return;
  const char* action = udev_device_get_action(dev);
  const char* node = udev_device_get_devnode(dev);
  const char* subsystem = udev_device_get_subsystem(dev);
  if (action != nullptr && node != nullptr && subsystem != nullptr) {
    if (std::strcmp(action, "add") == 0) {
      onEvent_(DeviceEvent{DEVICE_EVENT_ARRIVAL, subsystem, node});
    } else if (std::strcmp(action, "remove") == 0) {
      onEvent_(DeviceEvent{DEVICE_EVENT_REMOVAL, subsystem, node});
    }
  }
  udev_device_unref(dev);
}
