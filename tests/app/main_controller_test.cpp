/*
 * Tests the main window controller over fakes for run control, the partition chooser, the
 * battery-date chooser, prompts, the folder opener and the view. The cases cover commands from
 * menus and accelerators, the buttons and check boxes as the run state goes from idle to running
 * to stopping and back to idle, the userdata warning, refusals of Start, the mode and stage
 * labels, and the Directory entries. Harness builds a config with a small partition table and
 * calls Init, and tests read the recording view's last state. Many tests capture the global log
 * and check its lines in order.
 */
#include "app/main_controller.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "config/partition_categories.h"
#include "support/global_log_capture.h"
#include "support/recording_main_services.h"
#include "support/temp_dir.h"

namespace {

// The entry is selected for flashing, and a mask of 0 places it in no category.
PartitionEntryStruct Partition(const std::string& name, uint64_t categories) {
  PartitionEntryStruct entry;
  entry.Partition.Name = name;
  entry.Partition.FlashSelected = true;
  entry.Partition.CategoryMask = categories;
  return entry;
}

// A Qualcomm project with boot, userdata and a log partition, everything selected for
// flashing, and a controller over fakes.
struct Harness {
  // Init runs last, so the first view state already reflects the paths and the table. Passing
  // false leaves out the userdata partition, which lets a test check that the Flash userdata box
  // is hidden.
  explicit Harness(bool withUserdata = true) {
    config.SetProject(0x10001);
    config.mReadBackDir = dir.Path() / "ReadBackFiles";
    config.mLogFilePath = dir.Path() / "LogFiles" / "run log.txt";
    auto& table = config.mRawProgramConfig.PartitionTable;
    table.push_back(Partition("boot_a", 0));
    if (withUserdata) table.push_back(Partition("userdata", CategoryBit(PARTITION_CATEGORY_USERDATA)));
    table.push_back(Partition("logdump", CategoryBit(PARTITION_CATEGORY_LOGS)));
    controller.Init();
  }

  // Returns a reference into the live table, so it sees later changes. An unknown name throws, so
  // a misspelt name fails the test instead of reading the wrong entry.
  const PartitionStruct& Find(const std::string& name) {
    for (auto& entry : config.mRawProgramConfig.PartitionTable) {
      if (entry.Partition.Name == name) return entry.Partition;
    }
    throw std::runtime_error("no partition " + name);
  }
  // Marks every partition for read-back, so a test can see whether a chooser clears that
  // selection.
  void SelectForReadBack(bool value) {
    for (auto& entry : config.mRawProgramConfig.PartitionTable) entry.Partition.ReadBackSelected = value;
  }
  const MainViewState& View() const { return view.last; }

  // The controller is declared last because it takes references to all the members above, and
  // members are built in declaration order.
  TempDir dir;
  ConfigProvider config{ConfigEnvironment{.currentDir = "/"}};
  FakeRunControl run;
  FakePartitionChooser chooser;
  FakeBatteryDateChooser battery;
  FakeMainPrompts prompts;
  RecordingFolderOpener folders;
  RecordingMainView view;
  std::atomic<bool> warningConfirmed{false};
  MainController controller{{config, run, chooser, battery, prompts, folders, view, warningConfirmed}};
};

// Marks a command that opens no chooser.
constexpr int32_t kNoChooser = -1;
constexpr int32_t kNoModeChange = -1;

// One row per mode command: its id, the log line it writes in every run state, the chooser it
// opens when idle, and the task type it sets when idle.
struct CommandCase {
  int32_t id;
  const char* logLine;
  int32_t chooserMode;  // the chooser it opens when idle
  int32_t mode;         // the mode it sets when idle (after an OK chooser)
};

const CommandCase kModeCommands[] = {
    {ID_ACCEL_FLASH, "Trigger Accelerator Choose Partition to Flash\n", CHOOSE_FLASH, TASK_TYPE_FLASH},
    {ID_ACCEL_READBACK, "Trigger Accelerator Choose Partition to ReadBack \n", CHOOSE_READBACK, TASK_TYPE_READBACK},
    {ID_ACCEL_FLASH_UNSAFE, "Trigger Accelerator Choose Partition to Flash UnSafe\n", CHOOSE_FLASH_UNSAFE,
     TASK_TYPE_FLASH},
    {ID_ACCEL_READBACK_UNSAFE, "Trigger Accelerator Choose Partition to ReadBack UnSafe\n", CHOOSE_READBACK_UNSAFE,
     TASK_TYPE_READBACK},
    {ID_PARTITIONS_FLASH, "Menu Partitions Flash Clicked \n", CHOOSE_FLASH, TASK_TYPE_FLASH},
    {ID_PARTITIONS_READBACK, "Menu Partitions Readback Clicked \n", CHOOSE_READBACK, TASK_TYPE_READBACK},
    {ID_PARTITIONS_FLASH_UNSAFE, "Menu Partitions Flash UnSafe Clicked \n", CHOOSE_FLASH_UNSAFE, TASK_TYPE_FLASH},
    {ID_PARTITIONS_READBACK_UNSAFE, "Menu Partitions Readback UnSafe Clicked \n", CHOOSE_READBACK_UNSAFE,
     TASK_TYPE_READBACK},
    {ID_ACTION_FLASH, "Menu Action Flash Clicked \n", kNoChooser, TASK_TYPE_FLASH},
    {ID_ACTION_READBACK, "Menu Action Readback Clicked \n", CHOOSE_READBACK, TASK_TYPE_READBACK},
    {ID_ACTION_CHECK_STATUS, "Menu Action Check Status Clicked \n", kNoChooser, TASK_TYPE_CHECK_STATUS},
    {ID_ACTION_UPDATE_BATTERY_INFO, "Menu Action Update Battery Info Clicked \n", kNoChooser,
     TASK_TYPE_UPDATE_BATTERY_INFO},
    {ID_ACTION_CHANGE_BOARD, "Menu Action Change Board Clicked \n", kNoChooser, TASK_TYPE_CHANGE_BOARD},
};

// Every case starts on the intranet, so unsafe commands are allowed, with the task type set to
// READBACK_LOGS. When idle, a command runs its chooser if it has one and sets its mode. When
// running or stopping, it keeps READBACK_LOGS and logs the refusal with the numeric run state. In
// every state the command's own log line is written.
TEST(MainController, EveryModeCommandActsWhenIdleAndIsRefusedWithALogLineOtherwise) {
  for (int32_t runState : {RUN_STATE_IDLE, RUN_STATE_RUNNING, RUN_STATE_STOPPING}) {
    for (const CommandCase& c : kModeCommands) {
      SCOPED_TRACE(testing::Message() << "command " << c.id << " in run state " << runState);
      GlobalLogCapture log;
      Harness h;
      h.config.mNetworkState = NETWORK_STATE_INTRANET;
      h.config.mTaskType = TASK_TYPE_READBACK_LOGS;
      h.run.state = runState;

      h.controller.OnCommand(c.id);

      std::string text = log.StopAndRead();
      bool idle = runState == RUN_STATE_IDLE;
      std::vector<int32_t> chooserCalls;
      if (idle && c.chooserMode != kNoChooser) chooserCalls.push_back(c.chooserMode);
      EXPECT_EQ(h.chooser.modes, chooserCalls);
      EXPECT_EQ(h.config.mTaskType, idle ? c.mode : TASK_TYPE_READBACK_LOGS);
      EXPECT_NE(text.find(c.logLine), std::string::npos);
      std::string refusal = fmt::format("Current state {} is not ready, no action \n", runState);
      EXPECT_EQ(text.find(refusal) != std::string::npos, !idle);
      EXPECT_TRUE(h.prompts.refusals.empty());  // a log line only, no message box
    }
  }
}

// On a public or unanswered network the four unsafe commands open no chooser and keep
// CHECK_STATUS. "Unsafe mode start" never appears in the log.
TEST(MainController, UnsafeCommandsDoNothingWithoutTheIntranet) {
  for (int32_t network : {NETWORK_STATE_PUBLIC, NETWORK_STATE_NO_ANSWER}) {
    for (int32_t id : {ID_ACCEL_FLASH_UNSAFE, ID_ACCEL_READBACK_UNSAFE, ID_PARTITIONS_FLASH_UNSAFE,
                       ID_PARTITIONS_READBACK_UNSAFE}) {
      SCOPED_TRACE(testing::Message() << "command " << id << " network " << network);
      GlobalLogCapture log;
      Harness h;
      h.config.mNetworkState = network;
      h.config.mTaskType = TASK_TYPE_CHECK_STATUS;
      h.controller.OnCommand(id);
      std::string text = log.StopAndRead();
      EXPECT_TRUE(h.chooser.modes.empty());
      EXPECT_EQ(h.config.mTaskType, TASK_TYPE_CHECK_STATUS);
      bool accelerator = id == ID_ACCEL_FLASH_UNSAFE || id == ID_ACCEL_READBACK_UNSAFE;
      // An accelerator leaves no trace; a menu entry (hidden then) logs its click only.
      EXPECT_EQ(text.find("UnSafe") != std::string::npos, !accelerator);
      EXPECT_EQ(text.find("Unsafe mode start"), std::string::npos);
    }
  }
}

// A cancelled chooser logs "Cancelled choose" between its start and end lines and keeps
// CHECK_STATUS. An accepted one logs the new mode inside its start and end lines.
TEST(MainController, ChoosersLogTheirRunAndACancelKeepsTheMode) {
  GlobalLogCapture log;
  Harness h;
  h.config.mTaskType = TASK_TYPE_CHECK_STATUS;
  h.chooser.answer = false;
  h.controller.OnCommand(ID_PARTITIONS_FLASH);
  h.chooser.answer = true;
  h.controller.OnCommand(ID_ACTION_READBACK);
  ExpectLinesInOrder(log.StopAndRead(), {"Menu Partitions Flash Clicked \n", "Choose Partition to Flash start\n",
                                         "Cancelled choose\n", "Choose Partition to Flash end\n",
                                         "Menu Action Readback Clicked \n", "Choose Partition to ReadBack start\n",
                                         "Set mode to: ReadBack\n", "Choose Partition to ReadBack end\n"});
  EXPECT_EQ(h.config.mTaskType, TASK_TYPE_READBACK);
}

// The flash chooser clears the read-back selection and the read-back chooser clears the flash
// selection, each keeping its own mark on boot_a.
TEST(MainController, ChoosersClearTheOtherSelection) {
  Harness h;
  h.SelectForReadBack(true);
  h.controller.OnCommand(ID_PARTITIONS_FLASH);
  EXPECT_FALSE(h.Find("boot_a").ReadBackSelected);
  EXPECT_TRUE(h.Find("boot_a").FlashSelected);

  h.SelectForReadBack(true);
  h.controller.OnCommand(ID_PARTITIONS_READBACK);
  EXPECT_FALSE(h.Find("boot_a").FlashSelected);
  EXPECT_TRUE(h.Find("boot_a").ReadBackSelected);
  EXPECT_FALSE(h.View().flashUserdataChecked);  // the check boxes follow the selection
}

// The expected view for one step of a run: the three buttons, whether the check boxes are enabled,
// and the value of the check-box label colour.
struct ButtonsRow {
  const char* step;
  bool start, readbackLogs, stop, checkBoxes;
  uint32_t labelColour;
};

// Stop is enabled at first but disabled after a stop has finished. The test sets the fake to idle
// itself before calling OnStopFinished. ReadBack Logs sets its own task type and counts as a
// second start.
TEST(MainController, ButtonsAndCheckBoxesFollowTheRunState) {
  Harness h;
  auto expect = [&](const ButtonsRow& row) {
    SCOPED_TRACE(row.step);
    const MainViewState& v = h.View();
    EXPECT_EQ(v.startEnabled, row.start);
    EXPECT_EQ(v.readbackLogsEnabled, row.readbackLogs);
    EXPECT_EQ(v.stopEnabled, row.stop);
    EXPECT_EQ(v.checkBoxesEnabled, row.checkBoxes);
    EXPECT_EQ(v.checkLabelColour, row.labelColour);
  };
  expect({"at start", true, true, true, true, 0xFFFFFF});
  h.controller.OnStart();
  EXPECT_EQ(h.run.state, RUN_STATE_RUNNING);
  expect({"running", false, false, true, false, 0x808080});
  h.controller.OnStop();
  EXPECT_EQ(h.run.state, RUN_STATE_STOPPING);
  expect({"stopping", false, false, false, false, 0x808080});
  h.run.state = RUN_STATE_IDLE;
  h.controller.OnStopFinished();
  expect({"after the stop", true, true, false, true, 0xFFFFFF});
  h.controller.OnReadbackLogs();
  EXPECT_EQ(h.config.mTaskType, TASK_TYPE_READBACK_LOGS);
  EXPECT_EQ(h.run.starts, 2);
  expect({"ReadBack Logs runs", false, false, true, false, 0x808080});
}

// A stop that has already finished when the buttons are updated (the device manager was
// idle at once) still leaves Stop disabled: it was given.
TEST(MainController, StopIsDisabledAfterAStopThatFinishedAtOnce) {
  // This run control is idle as soon as Stop returns true, so the button update that follows
  // OnStop already sees an idle state. Three rounds make sure Stop stays disabled every time, not
  // just on the first stop.
  struct InstantStop : FakeRunControl {
    bool Stop() override {
      if (!FakeRunControl::Stop()) return false;
      state = RUN_STATE_IDLE;
      return true;
    }
  };
  Harness h;
  InstantStop run;
  // A second controller shares the harness's config, choosers, prompts, folders and view but uses
  // this run control instead.
  MainController controller{{h.config, run, h.chooser, h.battery, h.prompts, h.folders, h.view, h.warningConfirmed}};
  controller.Init();
  for (int round = 0; round < 3; ++round) {
    controller.OnStart();
    EXPECT_TRUE(h.View().stopEnabled);
    controller.OnStop();
    EXPECT_FALSE(h.View().stopEnabled) << round;
    controller.OnStopFinished();
    EXPECT_FALSE(h.View().stopEnabled) << round;
    EXPECT_TRUE(h.View().startEnabled);
  }
}

// 7 matches no run state: both the button update and the state handler log it, and the whole view
// compares equal to its earlier state.
TEST(MainController, AnUnknownRunStateIsLoggedAndChangesNoButton) {
  GlobalLogCapture log;
  Harness h;
  MainViewState before = h.View();
  h.run.state = 7;
  h.controller.OnStopFinished();
  ExpectLinesInOrder(log.StopAndRead(), {"Unknown Button state: 7 \n", "Unknown State: 7 \n"});
  EXPECT_EQ(h.View(), before);
}

// After Init the menus show NO_ANSWER with both options off. OnNetworkChecked rebuilds them from
// the network state and the two package flags. The table then calls MenuEntryShown directly with
// raw network values 2, 1 and 0, leaving out the Directory menu. Check Status appears only when
// the second field is set. Battery, Change Board and the unsafe partition entries appear only in
// the row with value 0 and the third field set.
TEST(MainController, MenusFollowTheNetworkStateAndThePackageOptions) {
  Harness h;
  EXPECT_EQ(h.View().menus, (MenuOptions{NETWORK_STATE_NO_ANSWER, false, false}));
  h.config.mSupportZvReserve = true;
  h.config.mSupportBinfo = true;
  h.config.mNetworkState = NETWORK_STATE_INTRANET;
  h.controller.OnNetworkChecked();
  EXPECT_EQ(h.View().menus, (MenuOptions{NETWORK_STATE_INTRANET, true, true}));

  const std::pair<MenuOptions, std::vector<int32_t>> cases[] = {
      {{2, false, false}, {ID_ACTION_FLASH, ID_ACTION_READBACK, ID_PARTITIONS_FLASH, ID_PARTITIONS_READBACK}},
      {{1, true, false},
       {ID_ACTION_FLASH, ID_ACTION_READBACK, ID_ACTION_CHECK_STATUS, ID_PARTITIONS_FLASH, ID_PARTITIONS_READBACK}},
      {{0, false, true},
       {ID_ACTION_FLASH, ID_ACTION_READBACK, ID_ACTION_UPDATE_BATTERY_INFO, ID_ACTION_CHANGE_BOARD,
        ID_PARTITIONS_FLASH, ID_PARTITIONS_READBACK, ID_PARTITIONS_FLASH_UNSAFE, ID_PARTITIONS_READBACK_UNSAFE}},
  };
  for (const auto& [options, shown] : cases) {
    std::vector<int32_t> actual;
    for (const MenuSpec& menu : kMainMenus) {
      for (const MenuEntry& entry : menu.entries) {
        if (MenuEntryShown(entry.id, options) && menu.title != std::string("Directory")) actual.push_back(entry.id);
      }
    }
    EXPECT_EQ(actual, shown) << "network " << options.networkState;
  }
}

// Unchecking deselects userdata without a prompt. The first check is answered no, so the box stays
// unchecked. The second is answered yes, which checks the box and sets warningConfirmed. After
// that, unchecking and checking again asks nothing, and the warning count stays at 2.
TEST(MainController, UserdataWarningNoUnchecksAndAsksAgainYesIsNeverAskedAgain) {
  Harness h;
  h.controller.OnFlashUserdataClicked(false);
  EXPECT_FALSE(h.Find("userdata").FlashSelected);
  EXPECT_FALSE(h.View().flashUserdataChecked);

  h.prompts.answers = {false, true};
  h.controller.OnFlashUserdataClicked(true);
  EXPECT_EQ(h.prompts.warnings, 1);
  EXPECT_FALSE(h.View().flashUserdataChecked);
  EXPECT_FALSE(h.Find("userdata").FlashSelected);

  h.controller.OnFlashUserdataClicked(true);
  EXPECT_EQ(h.prompts.warnings, 2);
  EXPECT_TRUE(h.View().flashUserdataChecked);
  EXPECT_TRUE(h.Find("userdata").FlashSelected);

  h.controller.OnFlashUserdataClicked(false);
  h.controller.OnFlashUserdataClicked(true);
  EXPECT_EQ(h.prompts.warnings, 2);
  EXPECT_TRUE(h.View().flashUserdataChecked);
  EXPECT_TRUE(h.warningConfirmed);
}

// Without a userdata partition the box is hidden, and a check stays off even though a yes answer
// is waiting.
TEST(MainController, FlashUserdataIsHiddenAndUnchecksItselfWithoutAUserdataPartition) {
  Harness with;
  EXPECT_TRUE(with.View().flashUserdataShown);
  EXPECT_TRUE(with.View().flashUserdataChecked);

  Harness h(/*withUserdata=*/false);
  EXPECT_FALSE(h.View().flashUserdataShown);
  h.prompts.answers = {true};
  h.controller.OnFlashUserdataClicked(true);
  EXPECT_FALSE(h.View().flashUserdataChecked);
}

// The box starts checked, and clearing it clears mRebootAfterComplete together with the view.
TEST(MainController, RebootAfterCompleteFollowsItsBox) {
  Harness h;
  EXPECT_TRUE(h.View().rebootAfterCompleteChecked);
  h.controller.OnRebootAfterCompleteClicked(false);
  EXPECT_FALSE(h.config.mRebootAfterComplete);
  EXPECT_FALSE(h.View().rebootAfterCompleteChecked);
}

// Both Starts are refused: each logs a reason, shows a prompt and starts nothing. Once every
// partition is marked for read-back, the next ReadBack starts.
TEST(MainController, StartRefusesAFlashOrReadBackWithNothingSelected) {
  GlobalLogCapture log;
  Harness h;
  // The read-back chooser with nothing chosen clears the flash selection...
  h.controller.OnCommand(ID_PARTITIONS_READBACK);
  h.controller.OnStart();  // ...so a ReadBack reads nothing
  h.controller.OnCommand(ID_ACTION_FLASH);
  h.controller.OnStart();  // and Action > Flash writes nothing
  ExpectLinesInOrder(log.StopAndRead(), {"Start button clicked \n", "No partition selected to ReadBack, Start refused \n",
                                         "Start button clicked \n", "No partition selected to Flash, Start refused \n"});
  EXPECT_EQ(h.run.starts, 0);
  ASSERT_EQ(h.prompts.refusals.size(), 2u);
  EXPECT_EQ(h.prompts.refusals[1], "No partition is selected for Flash.\nChoose the partitions first.");

  h.SelectForReadBack(true);
  h.controller.OnCommand(ID_ACTION_READBACK);
  h.controller.OnStart();
  EXPECT_EQ(h.run.starts, 1);
}

// The battery date chooser is asked on every Start, and a cancel logs two lines and starts
// nothing.
TEST(MainController, UpdateBatteryInfoStartsOnlyAfterADate) {
  GlobalLogCapture log;
  Harness h;
  h.controller.SetMode(TASK_TYPE_UPDATE_BATTERY_INFO);
  h.battery.answer = false;
  h.controller.OnStart();
  EXPECT_EQ(h.run.starts, 0);
  h.battery.answer = true;
  h.controller.OnStart();
  EXPECT_EQ(h.run.starts, 1);
  EXPECT_EQ(h.battery.asked, 2);
  ExpectLinesInOrder(log.StopAndRead(), {"Set mode to: Update Battery Info\n", "Start button clicked \n",
                                         "Update Battery Info Cancelled \n", "Work Cancelled ! \n",
                                         "Start button clicked \n"});
}

// Each mode sets the label text and colour, and the stage label is shown only for Change Board.
// The stage text follows mTaskStage each time the view updates, so an unknown stage of 5 shows
// "()". A mode of -1 is ignored.
TEST(MainController, ModeAndStageLabelsFollowTheTask) {
  const std::tuple<int32_t, const char*, uint32_t> modes[] = {
      {TASK_TYPE_FLASH, "Flash", 0x0000FF},
      {TASK_TYPE_READBACK, "ReadBack", 0xD2D7C3},
      {TASK_TYPE_READBACK_LOGS, "ReadBack Logs", 0x1E46FA},
      {TASK_TYPE_CHECK_STATUS, "Check Status", 0xF06400},
      {TASK_TYPE_UPDATE_BATTERY_INFO, "Update Battery Info", 0x32C8FF},
      {TASK_TYPE_CHANGE_BOARD, "Change Board", 0x6ED728},
  };
  Harness h;
  for (const auto& [mode, text, colour] : modes) {
    h.controller.SetMode(mode);
    EXPECT_EQ(h.View().modeText, text);
    EXPECT_EQ(h.View().modeColour, colour);
    EXPECT_EQ(h.View().stageShown, mode == TASK_TYPE_CHANGE_BOARD);
  }
  EXPECT_EQ(h.View().stageText, "(Backup)");
  h.config.mTaskStage = TASK_STAGE_RESTORE;  // a worker finished the Backup stage
  h.controller.OnStart();
  EXPECT_EQ(h.View().stageText, "(Restore)");
  h.run.state = RUN_STATE_IDLE;
  h.config.mTaskStage = 5;
  h.controller.OnStopFinished();
  h.controller.OnStop();
  EXPECT_EQ(h.View().stageText, "()");

  h.controller.SetMode(-1);  // no effect
  EXPECT_EQ(h.config.mTaskType, TASK_TYPE_CHANGE_BOARD);
}

// Leaving Change Board, even for Change Board again, deletes the backup files listed in the
// config, empties the backup list and resets the stage to Backup. snprintf stays within the fixed
// FileName array.
TEST(MainController, AModeChangeFromChangeBoardDeletesTheBackups) {
  for (int32_t next : {TASK_TYPE_FLASH, TASK_TYPE_CHANGE_BOARD}) {
    Harness h;
    h.controller.SetMode(TASK_TYPE_CHANGE_BOARD);
    std::filesystem::create_directories(h.config.mReadBackDir);
    PartitionEncryptInfo record;
    record.PartitionName = "devinfo";
    std::snprintf(record.FileName, sizeof record.FileName, "0badf00d");
    h.config.AddBackupInfo(record);
    std::filesystem::path file = std::filesystem::path(h.config.mReadBackDir) / "0badf00d";
    h.dir.WriteFile("ReadBackFiles/0badf00d", "backup");
    h.config.mTaskStage = TASK_STAGE_RESTORE;

    h.controller.SetMode(next);

    EXPECT_FALSE(std::filesystem::exists(file)) << "next mode " << next;
    EXPECT_EQ(h.config.BackupCount(), 0u);
    EXPECT_EQ(h.config.mTaskStage, TASK_STAGE_BACKUP);
  }
}

// The two log entries pass the same log path, with the flag false and then true. The read-back
// folder is created before it is opened and opens while running as well. When its parent folder is
// missing, nothing is opened, so the count stays at 3.
TEST(MainController, DirectoryEntriesOpenTheLogAndTheReadBackFolder) {
  Harness h;
  h.controller.OnCommand(ID_DIRECTORY_OPEN_TOOL_LOG);
  h.controller.OnCommand(ID_DIRECTORY_OPEN_LOGS_DIRECTORY);
  h.run.state = RUN_STATE_RUNNING;  // the folders open while running too
  h.controller.OnCommand(ID_DIRECTORY_OPEN_READBACK_DIRECTORY);
  EXPECT_TRUE(std::filesystem::is_directory(h.config.mReadBackDir));
  std::vector<std::pair<std::string, bool>> expected = {
      {h.config.mLogFilePath, false}, {h.config.mLogFilePath, true}, {h.config.mReadBackDir, false}};
  EXPECT_EQ(h.folders.opened, expected);

  h.config.mReadBackDir = (h.dir.Path() / "missing" / "ReadBackFiles").string();  // one level only
  h.controller.OnCommand(ID_DIRECTORY_OPEN_READBACK_DIRECTORY);
  EXPECT_EQ(h.folders.opened.size(), 3u);
}

}  // namespace
