/*
 * Tests that a started notification source reports a newly added USB tty with a path and interface
 * class from which a fresh detector rebuilds the port record. It also tests that start-up fails
 * and leaves the source pointer null when no callback is given or the source cannot start. The
 * first test shortens the global device poll interval and restores it once the source has stopped.
 */
#include "app/device_notifications.h"

#include <gtest/gtest.h>

#include "app/device_detector.h"
#include "core/base/console.h"
#include "core/base/timing.h"
#include "support/event_recorder.h"
#include "support/fake_sysfs.h"

namespace {

// Start always fails and LastError returns a fixed text, so the failure path and its console
// message can be checked word for word.
class FailingSource : public DeviceEventSource {
 public:
  bool Start(DeviceEventCallback) override { return false; }
  void Stop() override {}
  std::string LastError() const override { return "Operation not permitted"; }
};

TEST(StartDeviceNotifications, DeliversArrivalsThatTheDetectorDescribes) {
  // At 2 ms per poll the added tty is seen quickly; the old value is kept so it can be restored
  // for later tests.
  const int savedPollMs = GlobalTiming().devicePollMs;
  GlobalTiming().devicePollMs = 2;
  FakeSysfs tree;
  EventRecorder recorder;
  std::unique_ptr<DeviceEventSource> source;
  ASSERT_TRUE(StartDeviceNotifications(CreateDeviceEventSource(tree.Paths()), recorder.Callback(), source));
  ASSERT_NE(source, nullptr);

  std::string port = tree.AddUsbTty({.location = "1-2"}, "ttyUSB0");
  auto events = recorder.WaitFor(1);
  // The source is stopped and the poll interval restored before the ASSERT below, because a
  // failing ASSERT returns at once and would skip both.
  source->Stop();
  GlobalTiming().devicePollMs = savedPollMs;
  ASSERT_EQ(events.size(), 1u);
  ScopedConsoleCapture console;
  // Only the recorded event's path and interface class are passed, so the event alone must be
  // enough to find the port that was just added.
  DeviceRecord rec = DeviceDetector(tree.Paths()).GetArrivedDevice(events[0].devicePath, events[0].interfaceClass);
  EXPECT_EQ(rec.kind, DEVICE_KIND_PORT);
  EXPECT_EQ(rec.devicePath, port);
}

TEST(StartDeviceNotifications, RefusesWithoutACallbackAndReportsASourceThatCannotStart) {
  std::unique_ptr<DeviceEventSource> source;
  // A null callback fails with no console capture active, and the source stays null.
  EXPECT_FALSE(StartDeviceNotifications(std::make_unique<FailingSource>(), nullptr, source));
  EXPECT_EQ(source, nullptr);

  ScopedConsoleCapture console;
  // Here the callback is valid, so the failure comes from Start, and the message joins a fixed
  // prefix with the source's LastError text.
  EXPECT_FALSE(StartDeviceNotifications(std::make_unique<FailingSource>(), [](const DeviceEvent&) {}, source));
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(console.Out(), "Can't register device notification: Operation not permitted\n");
}

}  // namespace
