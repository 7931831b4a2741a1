#include "platform/udev_event_source.h"

#include <gtest/gtest.h>

#include "platform/polling_event_source.h"

namespace {

TEST(UdevEventSource, StartsAndStopsCleanlyOrSaysWhyNot) {
  UdevEventSource source;
  EXPECT_FALSE(source.Start(nullptr));
  if (!source.Start([](const DeviceEvent&) {})) {
    EXPECT_FALSE(source.LastError().empty());
    GTEST_SKIP() << "no netlink here: " << source.LastError();
  }
  EXPECT_FALSE(source.Start([](const DeviceEvent&) {})) << "already running";
  source.Stop();
  source.Stop();
  ASSERT_TRUE(source.Start([](const DeviceEvent&) {})) << "a stopped source starts again";
}

TEST(CreateDeviceEventSource, PollsAFakeTree) {
  PlatformPaths fake;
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
