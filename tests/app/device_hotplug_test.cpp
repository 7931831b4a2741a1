// Phones plugged into and unplugged from a fake device tree, seen through the event source
// and the detector, as the device-change thread feeds them to the device manager.
#include <gtest/gtest.h>

#include <memory>

#include "app/device_detector.h"
#include "app/device_identity.h"
#include "app/device_manager.h"
#include "core/base/console.h"
#include "core/base/timing.h"
#include "platform/polling_event_source.h"
#include "support/bounded_wait.h"
#include "support/fake_device_engine.h"
#include "support/fake_sysfs.h"
#include "support/recording_ui.h"

namespace {

// Events from the polling source become manager calls in OnDeviceEvent, which runs on the source's
// thread; tests change the tree and then wait for the rows to show the change.
class DeviceHotplugTest : public testing::Test {
 protected:
  DeviceHotplugTest() : savedTiming_(GlobalTiming()) {
    // Millisecond polls keep each wait short; the destructor puts the saved timing back.
    GlobalTiming().devicePollMs = 2;
    GlobalTiming().stopPollMs = 1;
    manager_ = std::make_unique<DeviceManager>(DeviceManagerServices{list, session_, prompter_, window, engines.Factory()});
    // Started last, once the manager exists, because the callback reaches the manager as soon as
    // events arrive.
    source_.Start([this](const DeviceEvent& event) { OnDeviceEvent(event); });
  }
  ~DeviceHotplugTest() override {
    // The source stops first, so no event reaches a manager that is being destroyed; a hang aborts
    // the test instead of stalling it.
    RunBoundedOrAbort("stopping the event source and the device manager", [this] {
      source_.Stop();
      manager_.reset();
    });
    GlobalTiming() = savedTiming_;
  }

  // Removals go straight to the manager with no lookup, since the node is already gone. Arrivals
  // the detector refuses are dropped, and the rest are remembered before the manager gets them.
  void OnDeviceEvent(const DeviceEvent& event) {
    if (event.type == DEVICE_EVENT_REMOVAL) {
      manager_->RemoveDevice(RemovedDevice(event));
      return;
    }
    const DeviceRecord rec = detector_.GetArrivedDevice(event.devicePath, event.interfaceClass);
    if (rec.kind == DEVICE_KIND_NONE) return;
    detector_.RememberDevice(rec);
    manager_->AddDevice(rec);
  }

  std::string Status(int32_t row) { return list.Row(row).cells[COLUMN_STATUS]; }
  bool WaitForStatus(int32_t row, const std::string& status) {
    return WaitUntil([&] { return Status(row) == status; });
  }

  ScopedConsoleCapture console_;  // the detector prints every interface it looks at
  FakeSysfs tree;
  RowModel list;
  FakeEngineBoard engines;
  RecordingWindow window;
  DeviceManager& manager() { return *manager_; }

 private:
  Timing savedTiming_;
  FakeTaskSession session_;
  RecordingPrompter prompter_;
  // Declared after tree, whose paths both need while they are being constructed.
  DeviceDetector detector_{tree.Paths()};
  PollingEventSource source_{tree.Paths()};
  std::unique_ptr<DeviceManager> manager_;
};

// Three phones take ttyUSB0 in turn from three sockets and get rows 0, 1 and 2. At Start only row
// 2 has a phone, so only its engine runs, on phone C's node and socket.
TEST_F(DeviceHotplugTest, PhonesTakingTurnsOnOneTtyNameKeepTheirOwnRows) {
  const std::string node = tree.AddUsbTty({.location = "1-1"}, "ttyUSB0");  // phone A
  ASSERT_TRUE(WaitForStatus(0, "Connected"));
  tree.Unplug("ttyUSB0");
  ASSERT_TRUE(WaitForStatus(0, "Disconnect"));

  tree.AddUsbTty({.location = "1-2"}, "ttyUSB0");  // phone B, in another socket, same name
  ASSERT_TRUE(WaitForStatus(1, "Connected"));
  tree.Unplug("ttyUSB0");
  ASSERT_TRUE(WaitForStatus(1, "Disconnect"));
  EXPECT_EQ(Status(0), "Disconnect");

  tree.AddUsbTty({.location = "1-3"}, "ttyUSB0");  // phone C
  ASSERT_TRUE(WaitForStatus(2, "Connected"));
  ASSERT_EQ(manager().RowCount(), 3);
  EXPECT_EQ(Status(0), "Disconnect");
  EXPECT_EQ(Status(1), "Disconnect");

  ASSERT_TRUE(manager().Start());
  ASSERT_TRUE(window.WaitForTasksEnded(1));
  ASSERT_TRUE(manager().Stop());
  ASSERT_TRUE(window.WaitForStopsFinished(1));
  EXPECT_EQ(engines.Runs(0), 0);  // no row runs on another row's phone
  EXPECT_EQ(engines.Runs(1), 0);
  EXPECT_EQ(engines.Runs(2), 1);
  EXPECT_EQ(engines.Prepared(2).devicePath, node);
  EXPECT_EQ(engines.Prepared(2).locationInformation, "1-3");
  // Disconnected rows hold no node, so neither can reach the port that phone C now has.
  for (int32_t row : {0, 1}) EXPECT_EQ(manager().Worker(row)->Device().devicePath, "") << "row " << row;
  EXPECT_EQ(DeviceDetector(tree.Paths()).GetRegisteredPorts().size(), 3u);  // each socket keeps its row
}

// The disk on the port's socket gets a row of its own, row 1. Unplugging the disk disconnects only
// that row, and row 0 keeps its ttyUSB0 node.
TEST_F(DeviceHotplugTest, APhonesDiskNeitherTakesNorDisconnectsItsPortRow) {
  tree.AddUsbTty({.location = "1-2"}, "ttyUSB0");
  ASSERT_TRUE(WaitForStatus(0, "Connected"));
  tree.AddUsbDisk({.location = "1-2"}, "sdb");  // the fake lays the disk on the same device
  ASSERT_TRUE(WaitUntil([&] { return manager().RowCount() == 2; }));
  tree.Unplug("sdb");
  ASSERT_TRUE(WaitForStatus(1, "Disconnect"));
  EXPECT_EQ(list.Row(0).cells[COLUMN_COM], "ttyUSB0");
  EXPECT_EQ(Status(0), "Connected");
  EXPECT_EQ(manager().Worker(0)->Device().devicePath, tree.Paths().devRoot + "/ttyUSB0");
}

}  // namespace
