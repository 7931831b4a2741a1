// The device manager with the real Qualcomm session on several simulated phones at once:
// each row's worker runs its own session on its own pseudo-terminal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/device_manager.h"
#include "app/qcom_device_engine.h"
#include "config/run_plan.h"
#include "core/base/timing.h"
#include "support/bounded_wait.h"
#include "support/qcom_session_fixture.h"
#include "support/recording_ui.h"

namespace {

// Three simulated phones; phone i gets row i, socket "1-(i+1)" and pseudo-terminal ttyUSBi, so the
// tests can index phones by row.
constexpr int kPhones = 3;

// Stops the manager when a row first shows progress past zero (from the worker's thread,
// as the user's click would come while the engine writes).
class StopAtFirstProgress : public RowObserver {
 public:
  // The manager is held through a pointer reference because the observer is attached to the list
  // before the manager exists; the test fills the pointer in afterwards.
  StopAtFirstProgress(RowModel& list, DeviceManager*& manager) : list_(list), manager_(manager) {}
  void OnRowInserted(int32_t) override {}
  void OnRowChanged(int32_t row) override {
    const DeviceListRow taken = list_.TakeRow(row);
    if (taken.cells[COLUMN_INFORMATION] == "Task Complete") ++completed;
    // The exchange lets only the first row with progress call Stop, even when several workers
    // report progress at the same moment.
    if (taken.progress.position > 0 && !stopped_.exchange(true)) {
      stoppedRow = row;
      manager_->Stop();
    }
  }
  // These counters are atomic because workers' threads write them and the test thread reads them.
  std::atomic<int32_t> stoppedRow{-1};
  std::atomic<int> completed{0};

 private:
  RowModel& list_;
  DeviceManager*& manager_;
  std::atomic<bool> stopped_{false};
};

class DeviceManagerQcomTest : public testing::Test {
 protected:
  DeviceManagerQcomTest() : session(GlobalConfig) {
    GlobalTiming().stopPollMs = 1;  // restored with the rest of the timing by the environment
    const QcomFirmware firmware = StandardFirmware();
    // The firmware is written to disk and loaded as a vendor folder before any phone or manager
    // exists, so every session flashes the same standard image.
    firmware.WriteVendorFolder(env.dir.Path() / "fw");
    EXPECT_TRUE(env.LoadVendorFolder(env.dir.Path() / "fw"));
    GlobalConfig.mTaskType = TASK_TYPE_FLASH;
    for (int i = 0; i < kPhones; ++i) {
      phones.push_back(std::make_unique<SimulatedQcomPhone>(env.dir.Path(), "phone" + std::to_string(i),
                                                            "ttyUSB" + std::to_string(i)));
    }
  }
  // The reset runs under a time bound, so a stop that never ends aborts the test instead of
  // hanging it.
  ~DeviceManagerQcomTest() override {
    RunBoundedOrAbort("destroying the device manager", [this] { manager.reset(); });
  }

  void MakeManager() {
    manager = std::make_unique<DeviceManager>(
        DeviceManagerServices{list, session, prompter, window, MakeQcomDeviceEngine});
    for (int i = 0; i < kPhones; ++i) {
      DeviceRecord rec = phones[i]->Device();
      // Each phone gets a different socket, so each one gets its own row rather than replacing
      // another phone's row.
      rec.locationInformation = "1-" + std::to_string(i + 1);
      manager->AddDevice(rec);
    }
  }

  QcomSessionEnvironment env;
  ConfigTaskSession session;
  std::vector<std::unique_ptr<SimulatedQcomPhone>> phones;
  RowModel list;
  RecordingPrompter prompter;
  RecordingWindow window;
  std::unique_ptr<DeviceManager> manager;
};

TEST_F(DeviceManagerQcomTest, StartFlashesEveryPhoneAndEachRowCompletes) {
  InformationLog information(list);
  MakeManager();
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(window.WaitForTasksEnded(kPhones));
  const QcomFirmware firmware = StandardFirmware();
  for (int32_t row = 0; row < kPhones; ++row) {
    EXPECT_TRUE(information.WaitForText(row, "Task Complete")) << ::testing::PrintToString(information.Texts(row));
    EXPECT_EQ(list.Row(row).colourClass, ROW_COLOUR_SUCCESS);
    EXPECT_EQ(list.Row(row).progress.position, list.Row(row).progress.range);
    for (const PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) {
      for (const ProgramNodeStruct& node : entry.ProgramNodes) {
        // Only nodes that have a file and belong to a selected partition are written, so only
        // those are compared.
        if (node.filename.empty() || !entry.Partition.FlashSelected) continue;
        EXPECT_EQ(phones[row]->LunBytes(NodeLun(node), NodeOffset(node), NodeBytes(node)),
                  FlashedRange(firmware, node))
            << "row " << row << " " << node.label;
      }
    }
  }
  // The manager is stopped here, so the destructor does not have to end a running manager.
  ASSERT_TRUE(manager->Stop());
  ASSERT_TRUE(window.WaitForStopsFinished(1));
}

TEST_F(DeviceManagerQcomTest, StopDuringTheFlashesEndsEverySessionAndClearsTheRows) {
  // The pointer stays null until MakeManager runs; the stopper reads it only once a row shows
  // progress, which needs Start.
  DeviceManager* target = nullptr;
  StopAtFirstProgress stopper(list, target);
  list.SetObserver(&stopper);
  MakeManager();
  target = manager.get();
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(window.WaitForStopsFinished(1));
  // The observer is detached before the stopper, a local, goes out of scope while the list still
  // exists.
  list.SetObserver(nullptr);
  EXPECT_GE(stopper.stoppedRow, 0);
  // Fewer "Task Complete" rows than phones shows that the stop interrupted at least one flash.
  EXPECT_LT(stopper.completed, kPhones);  // the flashes were cut short
  for (int32_t row = 0; row < kPhones; ++row) {
    const DeviceListRow shown = list.Row(row);
    EXPECT_EQ(shown.cells[COLUMN_INFORMATION], "") << row;
    EXPECT_FALSE(shown.progress.visible) << row;
    EXPECT_EQ(manager->Worker(row)->State(), WORKER_IDLE);
  }
  // Each task that started also reported its end, including the ones cut short by the stop.
  EXPECT_EQ(window.Started().size(), window.Ended().size());
}

}  // namespace
