// The window around runs of scripted engines: keys that must not close it, the Time
// column, and closing while a worker waits for a dialog; the rows of remembered sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "app/device_detector.h"
#include "core/base/timing.h"
#include "support/fake_device_engine.h"
#include "support/global_log_capture.h"
#include "ui/window_fixture.h"

namespace {

class WindowWithScriptedEngines : public WindowFixture {
 protected:
  // The window's workers call the board until the window is gone: it goes first.
  ~WindowWithScriptedEngines() override { DestroyWindow(); }

  void OpenWithScriptedEngines() {
    tree.AddUsbTty({.location = "1-1"}, "ttyUSB0");
    OpenWindow([this](MainWindowServices& services) {
      services.engines = [this](int32_t) { return ProjectEngines{board.Factory(), {}}; };
      services.now = [this] { return now; };
    });
    ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB0", COLUMN_STATUS, "Connected"); }));
  }

  // Handles every call posted to the window so far: a queued call of our own comes after them.
  void HandlePostedCalls() {
    bool handled = false;
    QMetaObject::invokeMethod(window.get(), [&] { handled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(RunEventsUntil([&] { return handled; }));
  }

  FakeEngineBoard board;
  std::chrono::steady_clock::time_point now{};
};

TEST_F(WindowWithScriptedEngines, EnterAndEscNeitherCloseTheWindowNorStartOrStopARun) {
  board.SetDefaultScript({.holdUntilReleased = true});
  OpenWithScriptedEngines();
  for (QWidget* target : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(window->StartButton())}) {
    target->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(target, key);
  }
  HandlePostedCalls();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->Manager()->State(), RUN_STATE_IDLE);

  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(board.WaitForRunsInside(1));
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(window.get(), key);
  HandlePostedCalls();
  EXPECT_TRUE(window->isVisible()) << "a stray key in the middle of a run";
  EXPECT_EQ(window->Manager()->State(), RUN_STATE_RUNNING);
  board.ReleaseAll();
}

TEST_F(WindowWithScriptedEngines, TheTimeColumnCountsTheRunningTaskAndKeepsItsLastValueUntilStop) {
  board.SetDefaultScript({.holdUntilReleased = true});
  OpenWithScriptedEngines();
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(board.WaitForRunsInside(1));
  ASSERT_TRUE(RunEventsUntil([&] { return Cell(0, COLUMN_TIME) == "0 s"; }));  // the run's start reached the window
  now += std::chrono::milliseconds(3400);
  EXPECT_TRUE(RunEventsUntil([&] { return Cell(0, COLUMN_TIME) == "3 s"; })) << Cell(0, COLUMN_TIME);

  board.ReleaseAll();
  ASSERT_TRUE(board.WaitForRunsEnded(1));
  // The run's end reaches the window before the row turns idle, and the list after that.
  ASSERT_TRUE(RunEventsUntil([&] { return window->Manager()->Worker(0)->State() == WORKER_IDLE; }));
  HandlePostedCalls();
  // Taken now: its own refresh pass may already have come and gone while the test waited.
  window->ListModel()->Refresh();
  now += std::chrono::seconds(5);
  EXPECT_EQ(Cell(0, COLUMN_TIME), "3 s") << "an ended run keeps its time";

  QTest::mouseClick(window->StopButton(), Qt::LeftButton);
  EXPECT_TRUE(RunEventsUntil([&] { return window->StartButton()->isEnabled() && Cell(0, COLUMN_TIME).empty(); }));
}

TEST_F(WindowWithScriptedEngines, ClosingWhileAWorkerWaitsForItsDialogAnswersItAndEndsAtOnce) {
  constexpr int kGiveUpMs = 30000;
  GlobalTiming().stuckRunMs = kGiveUpMs;
  GlobalConfig.mTaskType = TASK_TYPE_CHECK_STATUS;
  OpenWithScriptedEngines();
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return window->Prompts().OpenPrompts().size() == 1; }));
  EXPECT_EQ(window->Prompts().OpenPrompts().front()->windowTitle(), "ttyUSB0");

  const auto closing = std::chrono::steady_clock::now();
  CloseWindow();
  EXPECT_TRUE(RunEventsUntil([&] { return window->Manager() == nullptr; }));
  // Long before the window would give up on a run that does not stop.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(kGiveUpMs / 2));
}

// A thread that never ends (a library call that hangs, in a run or in the connect when a
// phone arrives) must not keep the window from closing for ever: past the bound the window
// names the row and the call in the log, writes the log out and lets the program end
// without it.
class WindowClosingOnAHeldRow : public WindowWithScriptedEngines {
 protected:
  static constexpr int kBoundMs = 300;

  void OpenHolding(const FakeEngineScript& script) {
    GlobalTiming().stuckRunMs = kBoundMs;
    board.SetDefaultScript(script);
    tree.AddUsbTty({.location = "1-1"}, "ttyUSB0");
    OpenWindow([this](MainWindowServices& services) {
      services.engines = [this](int32_t) { return ProjectEngines{board.Factory(), {}}; };
      services.abandonRuns = [this] { ++abandoned; };
    });
  }

  // Closes the window and expects it to give up on row 1 after the bound, naming `call`.
  void ExpectClosingGivesUpNaming(const std::string& call) {
    GlobalLogCapture log;
    const auto closing = std::chrono::steady_clock::now();
    CloseWindow();
    ASSERT_TRUE(RunEventsUntil([&] { return abandoned > 0; })) << "the window waits for ever";
    EXPECT_GE(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(kBoundMs))
        << "the row had its time to stop";
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(abandoned, 1);
    window->ListModel()->Refresh();  // a hidden window's list may not have taken the row yet
    EXPECT_EQ(Cell(0, COLUMN_INFORMATION), "Not responding: " + call);
    EXPECT_NE(log.StopAndRead().find("Row 1 (ttyUSB0) did not stop, the window closes without it: Not responding: " +
                                     call + "\n"),
              std::string::npos);
    board.ReleaseAll();  // the test's own end: the window's threads can be joined again
  }

  std::atomic<int> abandoned{0};
};

TEST_F(WindowClosingOnAHeldRow, ARunThatNeverStops) {
  OpenHolding({.holdUntilReleased = true, .stopWaitsForRelease = true});
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB0", COLUMN_STATUS, "Connected"); }));
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(board.WaitForRunsInside(1));
  ExpectClosingGivesUpNaming("Hold");
}

TEST_F(WindowClosingOnAHeldRow, AConnectOutsideARunThatNeverReturns) {
  OpenHolding({.attachHoldsUntilReleased = true});
  ASSERT_TRUE(RunEventsUntil([&] {
    const DeviceWorker* worker = window->Manager()->Worker(0);
    return worker != nullptr && worker->CurrentStep() == "Attach";
  }));
  EXPECT_EQ(window->Manager()->State(), RUN_STATE_IDLE) << "no run to stop";
  ExpectClosingGivesUpNaming("Attach");
}

TEST_F(WindowFixture, EverySocketAPhoneWasSeenInGetsARowWithNoPhonePlugged) {
  tree.AddUsbTty({.location = "1-9"}, "ttyUSB9");
  tree.AddUsbTty({.location = "1-3"}, "ttyUSB3");
  const DeviceDetector detector(tree.Paths());
  for (const DeviceRecord& rec : detector.EnumPresentDevices()) detector.RememberDevice(rec);
  tree.Unplug("ttyUSB9");
  tree.Unplug("ttyUSB3");
  OpenWindow();
  ASSERT_TRUE(RunEventsUntil([&] { return List().rowCount() == 2; })) << List().rowCount();
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(Cell(row, COLUMN_ID), std::to_string(row + 1));
    EXPECT_EQ(Cell(row, COLUMN_STATUS), "N/A") << "no phone arrived";
  }
  EXPECT_EQ(Cell(0, COLUMN_COM), "ttyUSB3") << "ordered by port number";
  EXPECT_EQ(Cell(1, COLUMN_COM), "ttyUSB9");
}

}  // namespace
