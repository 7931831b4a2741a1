// The rows made at start-up and by hot-plug: sockets sorted by port number, a phone that
// arrives while the list is being made, removals, and the engine each platform's rows get.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/device_change_thread.h"
#include "app/engine_choice.h"
#include "app/port_list.h"
#include "app/mtk_device_engine.h"
#include "app/qcom_device_engine.h"
#include "app/device_detector_mtk.h"
#include "core/base/console.h"
#include "core/base/timing.h"
#include "support/bounded_wait.h"
#include "support/fake_device_engine.h"
#include "support/fake_sysfs.h"
#include "support/global_log_capture.h"
#include "support/mtk_standin.h"
#include "support/recording_ui.h"

namespace {

// SortPortsByNumber returns indices into its input rather than records. {7, 3} gives {1, 0}. In
// {5, 2, 5, 2} each pair of equal numbers keeps its input order: 1 before 3 and 0 before 2. So the
// sort must be stable.
TEST(SortPortsByNumber, OrdersByPortNumberAndKeepsTheOrderOfEqualNumbers) {
  const auto port = [](int32_t number) {
    PortRecord rec;
    rec.portNumber = number;
    return rec;
  };
  EXPECT_EQ(SortPortsByNumber({port(7), port(3)}), (std::vector<size_t>{1, 0}));
  EXPECT_EQ(SortPortsByNumber({port(5), port(2), port(5), port(2)}), (std::vector<size_t>{1, 3, 0, 2}));
  EXPECT_TRUE(SortPortsByNumber({}).empty());
}

// A phone is plugged in just after the detector listed the present devices.
class DetectorWithALatePhone : public DeviceDetector {
 public:
  // Holds the tree by reference so that the override can add a tty to the same tree that the event
  // source watches.
  DetectorWithALatePhone(FakeSysfs& tree) : DeviceDetector(tree.Paths()), tree_(tree) {}
  // The override adds ttyUSB4 at 1-4 only after the base listing has run. The returned list
  // therefore misses it, and the phone can get its row only through the change thread. The method
  // is const yet changes the tree through the reference.
  std::vector<DeviceRecord> EnumPresentDevices() const override {
    std::vector<DeviceRecord> present = DeviceDetector::EnumPresentDevices();
    tree_.AddUsbTty({.location = "1-4"}, "ttyUSB4");
    return present;
  }

 private:
  FakeSysfs& tree_;
};

class DeviceChangeThreadTest : public testing::Test {
 protected:
  // Drops the global poll interval to 2 ms so that the polling source sees tree changes quickly.
  // The destructor puts the saved value back.
  DeviceChangeThreadTest() {
    savedPollMs = GlobalTiming().devicePollMs;
    GlobalTiming().devicePollMs = 2;
  }
  // The change thread was built on *manager, so it is destroyed first. The poll interval is
  // restored only after both are gone.
  ~DeviceChangeThreadTest() override {
    changes.reset();
    manager.reset();
    GlobalTiming().devicePollMs = savedPollMs;
  }
  // The detector must outlive the change thread. The event source watches the same fake tree that
  // each test changes.
  void Start(const DeviceDetector& detector) {
    manager = std::make_unique<DeviceManager>(DeviceManagerServices{list, session, prompter, window, board.Factory()});
    changes = std::make_unique<DeviceChangeThread>(detector, *manager);
    changes->Start(CreateDeviceEventSource(tree.Paths()));
  }

  int savedPollMs;
  ScopedConsoleCapture console;
  FakeSysfs tree;
  RowModel list;
  FakeTaskSession session;
  RecordingPrompter prompter;
  RecordingWindow window;
  FakeEngineBoard board;
  std::unique_ptr<DeviceManager> manager;
  std::unique_ptr<DeviceChangeThread> changes;
};

TEST_F(DeviceChangeThreadTest, APhonePluggedWhileTheListIsMadeStillGetsItsRow) {
  tree.AddUsbTty({.location = "1-2"}, "ttyUSB0");
  DetectorWithALatePhone detector(tree);
  Start(detector);
  // Two rows are expected: ttyUSB0 at 1-2, listed at start, and the late ttyUSB4. The second row
  // turns Connected only once its arrival has been handled.
  EXPECT_TRUE(WaitUntil([&] { return list.RowCount() == 2; }));
  EXPECT_TRUE(WaitUntil([&] { return list.Row(1).cells[COLUMN_STATUS] == kStatusConnected; }));
  EXPECT_EQ(list.Row(1).cells[COLUMN_COM], "ttyUSB4");
  std::vector<std::string> remembered;  // listed and arrived phones alike keep their sockets' rows
  for (const PortRecord& port : detector.GetRegisteredPorts()) remembered.push_back(port.locationInformation);
  EXPECT_EQ(remembered, (std::vector<std::string>{"1-2", "1-4"}));
}

TEST_F(DeviceChangeThreadTest, ArrivalsAndRemovalsAreLoggedAndShownInTheStatusColumn) {
  GlobalLogCapture log;
  DeviceDetector detector(tree.Paths());
  Start(detector);
  const std::string node = tree.AddUsbTty({.location = "1-3"}, "ttyUSB1");
  // The tree is empty at start, so the new tty takes row 0.
  ASSERT_TRUE(WaitUntil([&] { return list.Row(0).cells[COLUMN_STATUS] == kStatusConnected; }));
  tree.Unplug("ttyUSB1");
  ASSERT_TRUE(WaitUntil([&] { return list.Row(0).cells[COLUMN_STATUS] == kStatusDisconnected; }));
  // The thread is stopped before the log is read, so that no line is still being written.
  changes->Stop();
  // The disconnect line has two spaces after its colon, and the expected text must match it
  // exactly.
  ExpectLinesInOrder(log.StopAndRead(), {"Device Connect: " + node + " ", "Device Disconnect:  " + node + " "});
}

TEST(EngineChoice, EachPlatformGetsItsOwnEngineAndDetector) {
  RowModel list;
  list.InsertRow("ttyACM0");
  // Project 0x20001 must yield this engine type. 0x30001 yields an engine whose Run fails, writes
  // kNoEngineText into row 0's information cell and marks the row with the failure colour.
  EXPECT_NE(dynamic_cast<MtkDeviceEngine*>(EnginesForProject(0x20001, StandInLibraryPath()).factory(0, list).get()), nullptr);
  std::unique_ptr<DeviceEngine> unknown = EnginesForProject(0x30001, StandInLibraryPath()).factory(0, list);
  EXPECT_EQ(dynamic_cast<QcomDeviceEngine*>(unknown.get()), nullptr);
  EXPECT_NE(unknown->Run(), kEngineSuccess);
  EXPECT_EQ(list.Row(0).cells[COLUMN_INFORMATION], kNoEngineText);
  EXPECT_EQ(list.Row(0).colourClass, ROW_COLOUR_FAILURE);

  EXPECT_NE(dynamic_cast<QcomDeviceEngine*>(EnginesForProject(0x10001, StandInLibraryPath()).factory(0, list).get()), nullptr);
  // The detector is chosen by the project number alone; an empty second argument is enough.
  EXPECT_NE(dynamic_cast<DeviceDetectorMtk*>(DetectorForProject(0x20001, {}).get()), nullptr);
  EXPECT_EQ(dynamic_cast<DeviceDetectorMtk*>(DetectorForProject(0x10001, {}).get()), nullptr);
}

}  // namespace
