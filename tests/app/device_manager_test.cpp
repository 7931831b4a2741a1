#include "app/device_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "config/config_provider.h"
#include "config/run_plan.h"
#include "config/task_types.h"
#include "core/base/console.h"
#include "core/base/timing.h"
#include "support/fake_device_engine.h"
#include "support/global_log_capture.h"
#include "support/recording_ui.h"

namespace {

DeviceRecord Phone(const std::string& socket, int32_t tty) {
  DeviceRecord rec;
  rec.kind = DEVICE_KIND_PORT;
  rec.portName = "ttyUSB" + std::to_string(tty);
  rec.friendlyName = "Qualcomm HS-USB QDLoader 9008 (" + rec.portName + ")";
  rec.devicePath = "/dev/" + rec.portName;
  rec.portNumber = tty;
  rec.locationInformation = socket;
  return rec;
}

PortRecord SeenPort(const std::string& socket, int32_t tty) {
  PortRecord port;
  port.locationInformation = socket;
  port.portName = "ttyUSB" + std::to_string(tty);
  port.portNumber = tty;
  return port;
}

// Asks the manager about each row it is told of, on the thread that changed the row, as
// the window's list does.
class AskingObserver : public RowObserver {
 public:
  AskingObserver(DeviceManager& manager, RowModel& list) : manager_(manager), list_(list) {}
  void OnRowInserted(int32_t row) override { Ask(row); }
  void OnRowChanged(int32_t row) override {
    list_.TakeRow(row);
    Ask(row);
  }
  int asked() const { return asked_; }
  int unknownRows() const { return unknownRows_; }

 private:
  void Ask(int32_t row) {
    if (manager_.Worker(row) == nullptr || row >= manager_.RowCount()) ++unknownRows_;
    (void)manager_.State();
    ++asked_;
  }
  DeviceManager& manager_;
  RowModel& list_;
  std::atomic<int> asked_{0};
  std::atomic<int> unknownRows_{0};
};

class DeviceManagerTest : public testing::Test {
 protected:
  DeviceManagerTest() : savedStopPollMs_(GlobalTiming().stopPollMs) { GlobalTiming().stopPollMs = 1; }
  ~DeviceManagerTest() override {
    DestroyManager();
    GlobalTiming().stopPollMs = savedStopPollMs_;
  }

  // A stop that never ends would otherwise hang the program in the manager's destructor.
  void DestroyManager() {
    RunBoundedOrAbort("destroying the device manager", [this] { manager.reset(); });
  }

  void Make(int32_t task = TASK_TYPE_FLASH, int32_t stages = 1) {
    session = std::make_unique<FakeTaskSession>(task, stages);
    Make(*session);
  }
  void Make(TaskSession& runs) {
    manager = std::make_unique<DeviceManager>(DeviceManagerServices{list, runs, prompter, window, engines.Factory()});
  }

  // Start, wait until `runs` runs have ended, then Stop and wait for the stop to finish.
  void RunOnce(int runs) {
    const int ended = static_cast<int>(window.Ended().size());
    const int stops = window.StopsFinished();
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(window.WaitForTasksEnded(ended + runs));
    StopAndWait(stops + 1);
  }

  void StopAndWait(int stopsFinished) {
    ASSERT_TRUE(manager->Stop());
    ASSERT_TRUE(window.WaitForStopsFinished(stopsFinished));
  }

  std::string Information(int32_t row) { return list.Row(row).cells[COLUMN_INFORMATION]; }

  RowModel list;
  InformationLog information{list};
  FakeEngineBoard engines;
  RecordingPrompter prompter;
  RecordingWindow window;
  std::unique_ptr<FakeTaskSession> session;
  ConfigProvider config{ConfigEnvironment{.currentDir = "/"}};
  ConfigTaskSession configured{config};
  std::unique_ptr<DeviceManager> manager;

 private:
  int savedStopPollMs_;
};

TEST_F(DeviceManagerTest, StartRunsEveryConnectedRowInParallel) {
  Make();
  engines.SetDefaultScript({.holdUntilReleased = true, .progressRange = 50});
  for (int i = 0; i < 3; ++i) manager->AddDevice(Phone("1-" + std::to_string(i + 1), i));
  ASSERT_TRUE(manager->Start());
  EXPECT_TRUE(engines.WaitForRunsInside(3));  // all three inside their engines at once
  engines.ReleaseAll();
  ASSERT_TRUE(window.WaitForTasksEnded(3));
  for (int32_t row = 0; row < 3; ++row) {
    EXPECT_TRUE(information.WaitForText(row, "Task Complete")) << row;
    EXPECT_EQ(list.Row(row).cells[COLUMN_STATUS], "Connected");
    EXPECT_EQ(list.Row(row).colourClass, ROW_COLOUR_SUCCESS);
    EXPECT_EQ(list.Row(row).progress, (RowProgress{true, 50, 50}));
    EXPECT_EQ(engines.Prepared(row).devicePath, "/dev/ttyUSB" + std::to_string(row));
  }
  std::vector<int32_t> started = window.Started();
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<int32_t>{0, 1, 2}));
}

// What the window changes while the rows run reaches neither a running row nor one that
// arrives later in the same Start; the next Start runs the configuration as it is then.
TEST_F(DeviceManagerTest, EveryRowOfAStartRunsThePlanOfThatStart) {
  config.mTaskType = TASK_TYPE_CHECK_STATUS;
  config.mRebootAfterComplete = false;
  config.mReadBackDir = "first";
  Make(configured);
  engines.SetDefaultScript({.holdUntilReleased = true});
  manager->AddDevice(Phone("1-1", 0));
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(engines.WaitForRunsInside(1));
  config.mTaskType = TASK_TYPE_FLASH;
  config.mRebootAfterComplete = true;
  config.mReadBackDir = "second";
  manager->AddDevice(Phone("1-2", 1));
  ASSERT_TRUE(engines.WaitForRunsInside(2));
  for (int32_t row : {0, 1}) {
    const std::shared_ptr<const RunPlan> plan = engines.PreparedPlan(row);
    ASSERT_NE(plan, nullptr) << row;
    EXPECT_EQ(plan->task, TASK_TYPE_CHECK_STATUS) << row;
    EXPECT_FALSE(plan->rebootAfterComplete) << row;
    EXPECT_EQ(plan->readBackDir, "first") << row;
  }
  engines.ReleaseAll();
  ASSERT_TRUE(window.WaitForTasksEnded(2));
  StopAndWait(1);

  RunOnce(2);
  EXPECT_EQ(engines.PreparedPlan(0)->task, TASK_TYPE_FLASH);
  EXPECT_TRUE(engines.PreparedPlan(1)->rebootAfterComplete);
  EXPECT_EQ(engines.PreparedPlan(1)->readBackDir, "second");
}

TEST_F(DeviceManagerTest, AnUnconnectedRowWaitsAndRunsWhenItsPhoneArrives) {
  Make();
  ASSERT_EQ(manager->InsertDeviceRow(SeenPort("1-4", 2)), 0);
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(information.WaitForText(0, "Waiting for Connect"));
  EXPECT_EQ(list.Row(0).cells[COLUMN_STATUS], "N/A");
  EXPECT_EQ(engines.Runs(0), 0);

  manager->AddDevice(Phone("1-4", 7));  // the same socket, another tty this time
  ASSERT_TRUE(window.WaitForTasksEnded(1));
  EXPECT_TRUE(information.WaitForText(0, "Task Complete"));
  EXPECT_EQ(manager->RowCount(), 1);
  EXPECT_EQ(list.Row(0).cells[COLUMN_COM], "ttyUSB7");
  EXPECT_EQ(list.Row(0).cells[COLUMN_STATUS], "Connected");
  EXPECT_EQ(engines.Prepared(0).devicePath, "/dev/ttyUSB7");
}

TEST_F(DeviceManagerTest, APhoneOnANewPortWhileRunningGetsARowAndRuns) {
  Make();
  manager->AddDevice(Phone("1-1", 0));
  RunOnce(1);
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(window.WaitForTasksEnded(2));
  manager->AddDevice(Phone("1-2", 1));
  ASSERT_TRUE(window.WaitForTasksEnded(3));
  EXPECT_TRUE(information.WaitForText(1, "Task Complete"));
  EXPECT_EQ(list.Row(1).cells, (std::array<std::string, 6>{"2", "ttyUSB1", "Connected", "", "", "Task Complete"}));
}

TEST_F(DeviceManagerTest, AFinishedRowRunsAgainOnlyAfterStopAndStart) {
  Make();
  manager->AddDevice(Phone("1-1", 0));
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(window.WaitForTasksEnded(1));
  manager->AddDevice(Phone("1-1", 0));  // the phone comes back on the finished row
  manager->AddDevice(Phone("1-1", 0));
  StopAndWait(1);
  EXPECT_EQ(engines.Runs(0), 1);
  RunOnce(1);
  EXPECT_EQ(engines.Runs(0), 2);
}

TEST_F(DeviceManagerTest, RepeatedArrivalsOfAWaitingRowRunItsTaskOnce) {
  Make();
  manager->InsertDeviceRow(SeenPort("1-1", 0));
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(information.WaitForText(0, "Waiting for Connect"));
  for (int i = 0; i < 5; ++i) manager->AddDevice(Phone("1-1", 0));
  ASSERT_TRUE(window.WaitForTasksEnded(1));
  StopAndWait(1);
  DestroyManager();  // every message handled
  EXPECT_EQ(engines.Runs(0), 1);
  EXPECT_EQ(window.Started().size(), 1u);
}

TEST_F(DeviceManagerTest, StopDuringARunShowsStoppingStoppedThenEmptyCells) {
  GlobalLogCapture log;
  Make();
  // The engine notices the stop only once "Stopping" was seen: a prompt one may end
  // before anybody looks at the row, and the row then shows "Stopped" at once.
  engines.SetDefaultScript({.holdUntilReleased = true, .stopWaitsForRelease = true, .progressRange = 10});
  manager->AddDevice(Phone("1-1", 0));
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(engines.WaitForRunsInside(1));
  // The engine's own first text, else it may land after "Stopping" and stay there.
  ASSERT_TRUE(information.WaitForText(0, "Caculating Workload"));
  list.StartRunTime(0, std::chrono::steady_clock::now());  // what the window does as the run starts
  ASSERT_TRUE(manager->Stop());
  ASSERT_TRUE(information.WaitForText(0, "Stopping"));
  engines.ReleaseAll();
  ASSERT_TRUE(window.WaitForStopsFinished(1));

  EXPECT_EQ(engines.StopRequests(0), 1);
  EXPECT_EQ(engines.RunsEnded(), 1);  // the stop waited for the engine
  const std::vector<std::string> texts = information.Texts(0);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()), (std::vector<std::string>{"Stopping", "Stopped", ""}));
  const DeviceListRow row = list.Row(0);
  EXPECT_FALSE(row.runTime.shown);
  EXPECT_EQ(row.colourClass, ROW_COLOUR_NEUTRAL);
  EXPECT_FALSE(row.progress.visible);
  EXPECT_EQ(manager->State(), RUN_STATE_IDLE);
  EXPECT_EQ(window.Ended(), std::vector<int32_t>{0});

  DestroyManager();
  const std::string logged = log.StopAndRead();
  const size_t start = logged.find("DeviceManager start to set flash start \n");
  const size_t stop = logged.find("DeviceManager start to set flash stop \n");
  const size_t ready = logged.find("DeviceManager Stop successfully, is ready now \n");
  EXPECT_NE(start, std::string::npos);
  EXPECT_LT(start, stop);
  EXPECT_LT(stop, ready);
  EXPECT_NE(ready, std::string::npos);
}

TEST_F(DeviceManagerTest, StartAndStopWithoutRowsEndAtOnce) {
  Make();
  RunOnce(0);
  EXPECT_EQ(window.StopsFinished(), 1);
  EXPECT_EQ(manager->State(), RUN_STATE_IDLE);
  EXPECT_FALSE(manager->Stop());  // only a running manager stops
}

TEST_F(DeviceManagerTest, StopReleasesAQueuedRowWhosePhoneNeverCame) {
  Make();
  manager->InsertDeviceRow(SeenPort("1-1", 0));
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(information.WaitForText(0, "Waiting for Connect"));
  StopAndWait(1);
  EXPECT_EQ(information.Texts(0),
            (std::vector<std::string>{"Waiting for Connect", "Task Stop", "Stopping", "Stopped", ""}));
  manager->AddDevice(Phone("1-1", 0));  // arriving after the stop does not run it
  DestroyManager();
  EXPECT_EQ(engines.Runs(0), 0);
}

TEST_F(DeviceManagerTest, AStopWhileTheRunIsStillQueuedIsNotLost) {
  Make(TASK_TYPE_CHECK_STATUS);
  manager->AddDevice(Phone("1-1", 0));
  prompter.Hold();  // the user leaves the first run's status dialog open: the worker is busy
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(prompter.WaitForAsked(1));
  StopAndWait(1);
  ASSERT_TRUE(manager->Start());  // the next run is queued behind the open dialog
  ASSERT_TRUE(WaitUntil([&] { return manager->Worker(0)->State() == WORKER_QUEUED; }));
  StopAndWait(2);
  prompter.Release();
  DestroyManager();
  EXPECT_EQ(engines.Runs(0), 1);
  const std::vector<std::string> texts = information.Texts(0);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Task Stop"), texts.end());
}

TEST_F(DeviceManagerTest, AnUnpluggedRunningRowIsStillStoppedAndWaitedFor) {
  Make();
  engines.SetScript(0, {.holdUntilReleased = true});
  manager->AddDevice(Phone("1-1", 0));
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(engines.WaitForRunsInside(1));
  EXPECT_TRUE(manager->RemoveDevice(Phone("1-1", 0)));
  EXPECT_FALSE(manager->RemoveDevice(Phone("1-9", 0)));
  EXPECT_EQ(list.Row(0).cells[COLUMN_STATUS], "Disconnect");
  StopAndWait(1);
  EXPECT_EQ(engines.StopRequests(0), 1);
  EXPECT_EQ(engines.RunsEnded(), 1);

  engines.SetScript(0, {});
  manager->AddDevice(Phone("1-1", 0));
  RunOnce(1);  // the old run cannot end this one
  EXPECT_EQ(engines.Runs(0), 2);
  EXPECT_EQ(list.Row(0).cells[COLUMN_STATUS], "Connected");
}

TEST_F(DeviceManagerTest, ChangeBoardBacksUpOnOneRowThenRestoresOnTheFirstThatSucceeds) {
  Make(TASK_TYPE_CHANGE_BOARD, 2);
  for (int i = 0; i < 3; ++i) manager->AddDevice(Phone("1-" + std::to_string(i + 1), i));
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(prompter.WaitForAsked(1));
  StopAndWait(1);
  EXPECT_EQ(engines.Runs(0) + engines.Runs(1) + engines.Runs(2), 1);
  EXPECT_EQ(session->Stage(), TASK_STAGE_RESTORE);

  for (int32_t row : {0, 1}) engines.SetScript(row, {.runResult = 1});
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(prompter.WaitForAsked(2));
  StopAndWait(2);
  EXPECT_EQ(prompter.StageTexts(), (std::vector<std::string>{"Backup Complete, click \"Stop\" and \"Start\" button to Restore",
                                                             "Restore Complete "}));
  EXPECT_EQ(session->Stage(), TASK_STAGE_BACKUP);
  EXPECT_EQ(session->Advances(), 2);
  EXPECT_GE(engines.Runs(2), 1);
}

TEST_F(DeviceManagerTest, ChangeBoardLetsOneRowAtATimeIntoItsStage) {
  Make(TASK_TYPE_CHANGE_BOARD, 2);
  engines.SetDefaultScript({.runResult = 1, .holdUntilReleased = true});  // each fails: the next tries
  for (int i = 0; i < 3; ++i) manager->AddDevice(Phone("1-" + std::to_string(i + 1), i));
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(engines.WaitForRunsInside(1));
  // The other two rows wait for their turn, or, if they were let in, are inside as well.
  ASSERT_TRUE(WaitUntil([&] { return manager->Context().runLock.Waiting() == 2 || engines.MostRunsInside() > 1; }));
  EXPECT_EQ(engines.MostRunsInside(), 1);
  engines.ReleaseAll();
  ASSERT_TRUE(window.WaitForTasksEnded(3));
  StopAndWait(1);
  EXPECT_EQ(engines.MostRunsInside(), 1);
  for (int32_t row = 0; row < 3; ++row) EXPECT_EQ(engines.Runs(row), 1) << row;
  EXPECT_EQ(session->Stage(), TASK_STAGE_BACKUP);  // no success: the stage stays
}

TEST_F(DeviceManagerTest, AStopWhileRowsWaitForTheirTurnEndsThemWithoutRunning) {
  Make(TASK_TYPE_CHANGE_BOARD, 2);
  engines.SetDefaultScript({.holdUntilReleased = true});
  for (int i = 0; i < 3; ++i) manager->AddDevice(Phone("1-" + std::to_string(i + 1), i));
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(engines.WaitForRunsInside(1));
  ASSERT_TRUE(WaitUntil([&] { return manager->Context().runLock.Waiting() == 2; }));
  StopAndWait(1);
  EXPECT_EQ(engines.Runs(0) + engines.Runs(1) + engines.Runs(2), 1);  // the waiting rows never reached their engines
  EXPECT_EQ(window.Started().size(), 1u);
  EXPECT_EQ(session->Advances(), 0);
}

TEST_F(DeviceManagerTest, ARowThatRunsBeforeStartReachesTheManagerAdvancesTheStageOnce) {
  Make(TASK_TYPE_CHANGE_BOARD, 2);
  manager->AddDevice(Phone("1-1", 0));
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(prompter.WaitForAsked(1));  // row 0 backed up
  window.HoldStopFinished();              // the manager thread stays in the stop a while
  ASSERT_TRUE(manager->Stop());
  ASSERT_TRUE(window.WaitForStopsFinished(1));
  ASSERT_TRUE(manager->Start());        // its start message waits behind the stop
  manager->AddDevice(Phone("1-2", 1));  // a new phone runs at once and restores
  ASSERT_TRUE(prompter.WaitForAsked(2));
  window.ReleaseStopFinished();
  ASSERT_TRUE(WaitUntil([&] { return session->RunsAsked() == 3; }));  // row 0 took its start
  StopAndWait(2);
  DestroyManager();
  EXPECT_EQ(session->Advances(), 2);
  EXPECT_EQ(engines.Runs(0), 1);  // row 0 skipped: this Start already had its success
  EXPECT_EQ(engines.Runs(1), 1);  // and the new row did not run twice
  EXPECT_EQ(prompter.StageTexts().size(), 2u);
}

TEST_F(DeviceManagerTest, CheckStatusAsksThePrompterOncePerSuccessfulRow) {
  ScopedConsoleCapture console;
  Make(TASK_TYPE_CHECK_STATUS);
  engines.SetScript(1, {.runResult = 1});
  for (int i = 0; i < 3; ++i) manager->AddDevice(Phone("1-" + std::to_string(i + 1), i));
  RunOnce(3);
  DestroyManager();
  std::vector<std::string> titles = prompter.StatusTitles();
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"ttyUSB0", "ttyUSB2"}));
  std::vector<int> regions = prompter.RegionCodes();  // each row's own device information
  std::sort(regions.begin(), regions.end());
  EXPECT_EQ(regions, (std::vector<int>{0, 2}));
  EXPECT_EQ(console.Out(), "ZvDeviceStatusDlg okZvDeviceStatusDlg ok");
}

TEST_F(DeviceManagerTest, APackageThatCannotBeOpenedEndsTheRunAsFailed) {
  Make(TASK_TYPE_CHECK_STATUS);
  engines.SetScript(0, {.prepareResult = 1});
  manager->AddDevice(Phone("1-1", 0));
  GlobalLogCapture log;
  RunOnce(1);
  EXPECT_NE(log.StopAndRead().find("[RunTask] ttyUSB0: Open Package Image Failed: "), std::string::npos);
  EXPECT_EQ(engines.Runs(0), 0);
  EXPECT_TRUE(prompter.StatusTitles().empty());
  EXPECT_EQ(information.Texts(0),
            (std::vector<std::string>{"", "Open Package Image Failed", "Stopping", "Stopped", ""}));
  EXPECT_EQ(window.Started(), std::vector<int32_t>{0});
}

// What one row's engine throws (a firmware value it could not allocate for) fails that row
// alone: the row says so, the log names the cause, the other rows complete.
TEST_F(DeviceManagerTest, AnExceptionInOneRowsRunFailsThatRowAlone) {
  Make();
  engines.SetScript(1, {.throwsBadAlloc = true});
  for (int i = 0; i < 3; ++i) manager->AddDevice(Phone("1-" + std::to_string(i + 1), i));
  GlobalLogCapture log;
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(window.WaitForTasksEnded(3));
  EXPECT_TRUE(information.WaitForText(1, "Task Failed: std::bad_alloc"));
  EXPECT_EQ(list.Row(1).colourClass, ROW_COLOUR_FAILURE);
  for (int32_t row : {0, 2}) EXPECT_TRUE(information.WaitForText(row, "Task Complete")) << row;
  StopAndWait(1);
  EXPECT_NE(log.StopAndRead().find("[RunTask] ttyUSB1: ended by an exception: std::bad_alloc\n"), std::string::npos);
  // The row's thread goes on: the next Start runs it again.
  engines.SetScript(1, {});
  RunOnce(3);
  EXPECT_EQ(engines.Runs(1), 2);
}

TEST_F(DeviceManagerTest, RowsFollowTheUsbSocketAndStopAtTheLimit) {
  Make();
  manager->AddDevice(Phone("1-2", 0));
  manager->AddDevice(Phone("1-2", 3));  // replugged into the same socket, new tty
  manager->AddDevice(Phone("1-3", 0));  // another socket got the old tty name
  manager->AddDevice(Phone("", 5));     // no socket known: never matches
  manager->AddDevice(Phone("", 5));
  ASSERT_EQ(manager->RowCount(), 4);
  EXPECT_EQ(list.Row(0).cells[COLUMN_COM], "ttyUSB3");
  EXPECT_EQ(list.Row(1).cells[COLUMN_COM], "ttyUSB0");

  DeviceRecord disk = Phone("1-3", 0);  // the same phone's disk is not its port
  disk.kind = DEVICE_KIND_DISK;
  disk.portName = "";
  disk.devicePath = "/dev/sdb";
  manager->AddDevice(disk);
  ASSERT_EQ(manager->RowCount(), 5);
  EXPECT_EQ(list.Row(1).cells[COLUMN_COM], "ttyUSB0");
  EXPECT_EQ(list.Row(1).cells[COLUMN_STATUS], "Connected");
  EXPECT_EQ(manager->Worker(1)->Device().devicePath, "/dev/ttyUSB0");
  EXPECT_EQ(list.Row(4).cells[COLUMN_STATUS], "Disconnect");  // only a port connects a row
  EXPECT_FALSE(manager->Worker(4)->IsConnected());
  manager->RemoveDevice(disk);
  EXPECT_EQ(list.Row(1).cells[COLUMN_STATUS], "Connected");

  for (int i = 5; i < kDeviceListRowLimit; ++i) ASSERT_EQ(manager->InsertDeviceRow(SeenPort("2-" + std::to_string(i), i)), i);
  manager->AddDevice(Phone("3-1", 300));
  EXPECT_EQ(manager->RowCount(), kDeviceListRowLimit);
  EXPECT_EQ(manager->Worker(kDeviceListRowLimit), nullptr);
}

TEST_F(DeviceManagerTest, AnObserverMayAskTheManagerAboutTheRowItIsToldOf) {
  Make();
  AskingObserver observer(*manager, list);
  list.SetObserver(&observer);
  RunBoundedOrAbort("a row observer calling back into the device manager", [&] {
    manager->InsertDeviceRow(SeenPort("1-1", 0));
    manager->AddDevice(Phone("1-2", 1));
    manager->AddDevice(Phone("1-1", 0));
    RunOnce(2);
    manager->RemoveDevice(Phone("1-2", 1));
  });
  list.SetObserver(&information);
  EXPECT_GT(observer.asked(), 10);
  EXPECT_EQ(observer.unknownRows(), 0);  // a new row's worker is there when the row is announced
}

TEST_F(DeviceManagerTest, DestroyingTheManagerStopsAndWaitsForRunningRows) {
  Make();
  engines.SetDefaultScript({.holdUntilReleased = true});
  for (int i = 0; i < 2; ++i) manager->AddDevice(Phone("1-" + std::to_string(i + 1), i));
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(engines.WaitForRunsInside(2));
  DestroyManager();
  EXPECT_EQ(engines.RunsEnded(), 2);
  EXPECT_EQ(engines.StopRequests(0) + engines.StopRequests(1), 2);
}

}  // namespace
