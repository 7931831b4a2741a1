/*
 * Tests PollingEventSource, which polls a fake sysfs tree and calls back with a DeviceEvent
 * whenever a USB serial port or disk appears or goes. Devices already present at Start give no
 * event. Each later change gives one arrival or removal carrying the subsystem and device path,
 * and a removal also gives the USB port path and interface. Events arrive on the source's own
 * thread, so the tests wait on EventRecorder.
 */
#include "platform/polling_event_source.h"

#include <gtest/gtest.h>

#include <future>

#include "core/base/timing.h"
#include "platform/sysfs_devices.h"
#include "support/event_recorder.h"
#include "support/fake_sysfs.h"

namespace {

// Formats events one per line, "+" for arrival and "-" otherwise, for failure messages.
std::string Show(const std::vector<DeviceEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    out += (e.type == DEVICE_EVENT_ARRIVAL ? "+" : "-") + e.interfaceClass + " " + e.devicePath + "\n";
  }
  return out;
}

class PollingEventSourceTest : public ::testing::Test {
 protected:
  // The poll interval is process-wide. Shortening it to 2 ms keeps the waits short, and TearDown
  // restores it so later tests see the old value.
  void SetUp() override {
    savedPollMs_ = GlobalTiming().devicePollMs;
    GlobalTiming().devicePollMs = 2;
  }
  void TearDown() override { GlobalTiming().devicePollMs = savedPollMs_; }

  FakeSysfs tree_;
  EventRecorder recorder_;
  int savedPollMs_ = 0;
};

TEST_F(PollingEventSourceTest, ReportsArrivalAndRemovalOfUsbPortsAndDisks) {
  tree_.AddUsbTty({.location = "1-1"}, "ttyUSB0");  // present before Start: no event
  PollingEventSource source(tree_.Paths());
  ASSERT_TRUE(source.Start(recorder_.Callback()));

  std::string port = tree_.AddUsbTty({.location = "1-2"}, "ttyUSB1");
  auto events = recorder_.WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, DEVICE_EVENT_ARRIVAL);
  EXPECT_EQ(events[0].interfaceClass, kTtySubsystem);
  EXPECT_EQ(events[0].devicePath, port);

  std::string disk = tree_.AddUsbDisk({.location = "1-3"}, "sdb");
  events = recorder_.WaitFor(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].type, DEVICE_EVENT_ARRIVAL);
  EXPECT_EQ(events[1].interfaceClass, kBlockSubsystem);
  EXPECT_EQ(events[1].devicePath, disk);

  tree_.Unplug("ttyUSB1");
  events = recorder_.WaitFor(3);
  ASSERT_EQ(events.size(), 3u) << Show(events);
  EXPECT_EQ(events[2].type, DEVICE_EVENT_REMOVAL);
  EXPECT_EQ(events[2].interfaceClass, kTtySubsystem);
  EXPECT_EQ(events[2].devicePath, port);
  EXPECT_EQ(events[2].usbPath, "1-2");  // a removal says where the device sat
  EXPECT_EQ(events[2].usbInterface, "1.0");
  source.Stop();
}

TEST_F(PollingEventSourceTest, AnotherDeviceOnTheSameNodeNameIsARemovalAndAnArrival) {
  tree_.AddUsbTty({.location = "1-1"}, "ttyUSB0");
  PollingEventSource source(tree_.Paths());
  // The first event holds the polling thread until the node has changed hands, so that
  // both states fall between two snapshots.
  std::promise<void> swapped;
  // Every callback call waits on this, so after the first event the polling thread stays inside
  // the callback until the node has changed hands; once it is set, later calls return at once.
  std::shared_future<void> swapDone = swapped.get_future().share();
  DeviceEventCallback record = recorder_.Callback();
  ASSERT_TRUE(source.Start([&](const DeviceEvent& e) {
    record(e);
    swapDone.wait();
  }));
  tree_.AddUsbTty({.location = "1-9"}, "ttyUSB9");
  // Waiting for the first event makes sure the thread is already blocked in the callback before
  // the swap begins.
  recorder_.WaitFor(1);
  tree_.Unplug("ttyUSB0");
  tree_.AddUsbTty({.location = "1-5"}, "ttyUSB0");
  swapped.set_value();

  auto events = recorder_.WaitFor(3);
  source.Stop();
  ASSERT_EQ(events.size(), 3u);
  // Both devices have the same node, so events 1 and 2 are told apart only by their USB path.
  EXPECT_EQ(events[1].type, DEVICE_EVENT_REMOVAL);
  EXPECT_EQ(events[1].devicePath, tree_.Paths().devRoot + "/ttyUSB0");
  EXPECT_EQ(events[1].usbPath, "1-1");
  EXPECT_EQ(events[2].type, DEVICE_EVENT_ARRIVAL);
  EXPECT_EQ(events[2].devicePath, tree_.Paths().devRoot + "/ttyUSB0");
  EXPECT_EQ(events[2].usbPath, "1-5");
}

TEST_F(PollingEventSourceTest, IgnoresDevicesOffUsbAndStopsDelivering) {
  PollingEventSource source(tree_.Paths());
  ASSERT_TRUE(source.Start(recorder_.Callback()));
  tree_.AddBoardTty("ttyS0");
  tree_.AddUsbTty({.location = "1-2"}, "ttyUSB0");
  auto events = recorder_.WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].devicePath, tree_.Paths().devRoot + "/ttyUSB0");
  source.Stop();
  // A second Stop must do no harm, and after Stop an unplug brings no event.
  source.Stop();
  tree_.Unplug("ttyUSB0");
  EXPECT_EQ(recorder_.Events().size(), 1u);
}

}  // namespace
