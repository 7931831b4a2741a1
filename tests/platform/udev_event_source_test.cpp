/*
 * Tests UdevEventSource by feeding scripted udev messages through a monitor factory and collecting
 * the delivered events with an EventRecorder. They also check that a factory failure reaches
 * LastError, how Start and Stop behave on the real netlink monitor, and when
 * CreateDeviceEventSource picks polling over udev. Show turns each event into one string, so a
 * whole event sequence can be compared at once.
 */
#include "platform/udev_event_source.h"

#include <gtest/gtest.h>

#include "platform/polling_event_source.h"
#include "support/bounded_wait.h"
#include "support/event_recorder.h"
#include "support/recorded_udev_monitor.h"

namespace {

constexpr const char* kHub = "/devices/pci0000:00/0000:00:14.0/usb1";

// Arrivals start with "+" and everything else with "-"; then come the interface class, node path,
// USB path and USB interface, for example "+tty /dev/ttyUSB0 1-2 1.0".
std::string Show(const DeviceEvent& e) {
  return (e.type == DEVICE_EVENT_ARRIVAL ? "+" : "-") + e.interfaceClass + " " + e.devicePath + " " + e.usbPath +
         " " + e.usbInterface;
}

// Seven messages go in and five events must come out: the "change" message and the "add" with an
// empty node path must both be dropped.
TEST(UdevEventSource, DeliversArrivalsAndRemovalsWithWhereTheDeviceSat) {
  RecordedUdevStream stream;
  EventRecorder recorder;
  UdevEventSource source(stream.Factory());
  ASSERT_TRUE(source.Start(recorder.Callback()));
  const std::string phoneA = std::string(kHub) + "/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
  const std::string phoneB = std::string(kHub) + "/1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0";
  stream.Send({"add", "tty", "/dev/ttyUSB0", phoneA});
  stream.Send({"change", "tty", "/dev/ttyUSB0", phoneA});  // neither arrival nor removal
  stream.Send({"add", "tty", "", std::string(kHub) + "/1-2/1-2:1.0/ttyUSB0"});  // no node
  stream.Send({"remove", "tty", "/dev/ttyUSB0", phoneA});
  // The same node name comes back at hub port 1-3, so the expected output tells the two phones
  // apart only by USB path.
  stream.Send({"add", "tty", "/dev/ttyUSB0", phoneB});  // the next phone gets the same name
  stream.Send({"add", "block", "/dev/sdb", std::string(kHub) + "/1-3/1-3:1.1/host0/target0:0:0/0:0:0:0/block/sdb"});
  stream.Send({"remove", "tty", "/dev/ttyUSB0", phoneB});
  const std::vector<DeviceEvent> events = recorder.WaitFor(5);
  // Stop runs under a bound, so a Stop that hangs aborts the run instead of stalling it.
  RunBoundedOrAbort("stopping the udev source", [&] { source.Stop(); });

  std::vector<std::string> shown;
  for (const auto& e : events) shown.push_back(Show(e));
  EXPECT_EQ(shown, (std::vector<std::string>{"+tty /dev/ttyUSB0 1-2 1.0", "-tty /dev/ttyUSB0 1-2 1.0",
                                             "+tty /dev/ttyUSB0 1-3 1.0", "+block /dev/sdb 1-3 1.1",
                                             "-tty /dev/ttyUSB0 1-3 1.0"}));
}

TEST(UdevEventSource, AMonitorThatCannotOpenIsReported) {
  // This factory sets the error text and returns no monitor, so Start has nothing to run and must
  // hand back that exact text.
  UdevEventSource source([](std::string& error) -> std::unique_ptr<UdevMonitor> {
    error = "udev_monitor_new_from_netlink: Operation not permitted";
    return nullptr;
  });
  EXPECT_FALSE(source.Start([](const DeviceEvent&) {}));
  EXPECT_EQ(source.LastError(), "udev_monitor_new_from_netlink: Operation not permitted");
}

TEST(UdevEventSource, StartsAndStopsCleanlyOrSaysWhyNot) {
  UdevEventSource source;
  // A null callback is refused even before a monitor is opened.
  EXPECT_FALSE(source.Start(nullptr));
  // Hosts without netlink cannot open a monitor; the test then requires a non-empty reason and
  // skips.
  if (!source.Start([](const DeviceEvent&) {})) {
    EXPECT_FALSE(source.LastError().empty());
    GTEST_SKIP() << "no netlink here: " << source.LastError();
  }
  // Start fails while the source is running, Stop may be called twice, and a stopped source must
  // start again.
  EXPECT_FALSE(source.Start([](const DeviceEvent&) {})) << "already running";
  source.Stop();
  source.Stop();
  ASSERT_TRUE(source.Start([](const DeviceEvent&) {})) << "a stopped source starts again";
}

TEST(CreateDeviceEventSource, PollsAFakeTree) {
  PlatformPaths fake;
  // A non-default sysRoot always gets a polling source; default paths get udev only when the
  // daemon is running.
  fake.sysRoot = "/tmp/fake-sys";
  auto source = CreateDeviceEventSource(fake);
  EXPECT_NE(dynamic_cast<PollingEventSource*>(source.get()), nullptr);
  PlatformPaths real;
  source = CreateDeviceEventSource(real);
  if (UdevDaemonRunning()) {
    EXPECT_NE(dynamic_cast<UdevEventSource*>(source.get()), nullptr);
  } else {
    EXPECT_NE(dynamic_cast<PollingEventSource*>(source.get()), nullptr);
  }
}

}  // namespace
