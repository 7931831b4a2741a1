// The window around runs of scripted engines: keys that must not close it, the Time
// column, and closing while a worker waits for a dialog.
#include <gtest/gtest.h>

#include <chrono>

#include "support/fake_device_engine.h"
#include "ui/window_fixture.h"

namespace {

class WindowWithScriptedEngines : public WindowFixture {
 protected:
  // The window's workers call the board until the window is gone: it goes first.
  ~WindowWithScriptedEngines() override { window.reset(); }

  void OpenWithScriptedEngines() {
    tree.AddUsbTty({.location = "1-1"}, "ttyUSB0");
    OpenWindow([this](MainWindowServices& services) {
      services.engineFactory = [this](int32_t) { return board.Factory(); };
      services.now = [this] { return now; };
    });
    ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB0", COLUMN_STATUS, "Connected"); }));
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
  QTest::qWait(50);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->Manager()->State(), RUN_STATE_IDLE);

  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(board.WaitForRunsInside(1));
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(window.get(), key);
  QTest::qWait(50);
  EXPECT_TRUE(window->isVisible()) << "a stray key in the middle of a run";
  EXPECT_EQ(window->Manager()->State(), RUN_STATE_RUNNING);
  board.ReleaseAll();
}

TEST_F(WindowWithScriptedEngines, TheTimeColumnCountsTheRunningTaskAndKeepsItsLastValueUntilStop) {
  board.SetDefaultScript({.holdUntilReleased = true});
  OpenWithScriptedEngines();
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(board.WaitForRunsInside(1));
  QTest::qWait(50);  // the run's start reaches the window
  now += std::chrono::milliseconds(3400);
  EXPECT_TRUE(RunEventsUntil([&] { return Cell(0, COLUMN_TIME) == "3 s"; })) << Cell(0, COLUMN_TIME);

  board.ReleaseAll();
  ASSERT_TRUE(board.WaitForRunsEnded(1));
  QTest::qWait(50);  // the run's end reaches the window
  now += std::chrono::seconds(5);
  QTest::qWait(500);
  EXPECT_EQ(Cell(0, COLUMN_TIME), "3 s") << "an ended run keeps its time";

  QTest::mouseClick(window->StopButton(), Qt::LeftButton);
  EXPECT_TRUE(RunEventsUntil([&] { return window->StartButton()->isEnabled() && Cell(0, COLUMN_TIME).empty(); }));
}

TEST_F(WindowWithScriptedEngines, ClosingWhileAWorkerWaitsForItsDialogAnswersItAndEndsAtOnce) {
  GlobalConfig.mTaskType = TASK_TYPE_CHECK_STATUS;
  OpenWithScriptedEngines();
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return window->Prompts().OpenPrompts().size() == 1; }));
  EXPECT_EQ(window->Prompts().OpenPrompts().front()->windowTitle(), "ttyUSB0");

  const auto closing = std::chrono::steady_clock::now();
  window->close();
  EXPECT_TRUE(RunEventsUntil([&] { return window->Manager() == nullptr; }));
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
}

}  // namespace
