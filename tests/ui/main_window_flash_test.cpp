// The real window, headless, flashing simulated Qualcomm phones found in a fake device
// tree: a person's clicks on Start and Stop, what the list shows, hot-plug, and closing
// the window in the middle of a run.
#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/log_setup.h"
#include "app/ui/main_window.h"
#include "core/base/logger.h"
#include "core/base/timing.h"
#include "ui/window_fixture.h"

namespace fs = std::filesystem;

namespace {

class WindowFlash : public WindowFixture {};

TEST_F(WindowFlash, StartFlashesEveryPhoneAndAPhonePluggedMidRunGetsARowAndCompletes) {
  Plug(0);
  Plug(1);
  OpenWindow();
  // Opening the window asks the chooser nothing.
  EXPECT_EQ(chooser.asked, 0);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Zorvane For Flash v2.20.0.0_ test"));
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB0", COLUMN_STATUS, "Connected") &&
                                     RowShows("ttyUSB1", COLUMN_STATUS, "Connected"); }));

  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  EXPECT_FALSE(window->StartButton()->isEnabled());
  EXPECT_TRUE(window->StopButton()->isEnabled());
  // Plugged after Start, the third phone must get its own row and be flashed in the same run.
  Plug(2);

  for (const std::string tty : {"ttyUSB0", "ttyUSB1", "ttyUSB2"}) {
    // On failure the message shows the row's information cell, or "no row" if the port never got
    // one.
    ASSERT_TRUE(Completes(tty))
        << tty << ": " << (RowOf(tty) < 0 ? "no row" : Cell(RowOf(tty), COLUMN_INFORMATION));
  }
  const QcomFirmware firmware = StandardFirmware();
  for (int n = 0; n < 3; ++n) {
    const int row = RowOf("ttyUSB" + std::to_string(n));
    // The ID column numbers rows from 1, so row 0 shows "1".
    EXPECT_EQ(Cell(row, COLUMN_ID), std::to_string(row + 1));
    EXPECT_EQ(List().index(row, COLUMN_INFORMATION).data(Qt::BackgroundRole).value<QColor>(), QColor(0x98, 0xFB, 0x98));
    EXPECT_EQ(List().index(row, COLUMN_INFORMATION).data(Qt::ForegroundRole).value<QColor>(), QColor(0x00, 0x80, 0x00));
    // PixelIn reads the cell as painted, so the bar is checked on screen and not only in the
    // model.
    EXPECT_EQ(PixelIn(row, COLUMN_PROGRESS), QColor(0xFF, 0x00, 0x00)) << "a full bar is painted in the cell";
    for (const PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) {
      for (const ProgramNodeStruct& node : entry.ProgramNodes) {
        // Nodes with no file, or in partitions not selected for flashing, are not written, so they
        // are skipped.
        if (node.filename.empty() || !entry.Partition.FlashSelected) continue;
        EXPECT_EQ(phones[n]->LunBytes(NodeLun(node), NodeOffset(node), NodeBytes(node)), FlashedRange(firmware, node))
            << "phone " << n << " " << node.label;
      }
    }
  }

  tree.Unplug("ttyUSB1");
  // The row outlives its phone and shows Disconnect once it is unplugged.
  EXPECT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB1", COLUMN_STATUS, "Disconnect"); }));
  EXPECT_TRUE(errors.empty());
}

TEST_F(WindowFlash, StopMidFlashShowsStoppingThenStoppedThenEmptyCells) {
  // A socket where a phone was once seen keeps a row: it waits for its phone and is the
  // first to show "Stopped" while the flashing rows still stop.
  tree.AddUsbTty({.location = "1-9"}, "ttyUSB9");
  const DeviceDetector detector(tree.Paths());
  // Remembering ttyUSB9's socket makes the window keep a row for it after it is unplugged.
  for (const DeviceRecord& rec : detector.EnumPresentDevices()) detector.RememberDevice(rec);
  tree.Unplug("ttyUSB9");
  // A delay on each firehose step keeps the phones busy long enough to be stopped mid-run.
  const auto slowPhone = [](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) { firehose.faults.delayMs = 20; };
  Plug(0, slowPhone);
  Plug(1, slowPhone);
  GlobalTiming().stopPollMs = 300;
  // Both phones are held until the rows have been seen stopping.
  const auto hold = HoldBeforeErase();
  OpenWindow();
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB1", COLUMN_STATUS, "Connected"); }));

  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB9", COLUMN_INFORMATION, "Waiting for Connect"); }));
  // Both phones are held at the same point, so the stop lands while they are flashing.
  ASSERT_TRUE(RunEventsUntil([&] { return hold->held >= 2; })) << "phones held before the erase: " << hold->held;
  const int flashing = RowOf("ttyUSB0");
  // A progress above 0 shows the flash has begun before Stop is pressed.
  EXPECT_GT(List().index(flashing, COLUMN_PROGRESS).data(DeviceListModel::ProgressPositionRole).toInt(), 0);
  QTest::mouseClick(window->StopButton(), Qt::LeftButton);
  EXPECT_TRUE(RunEventsUntil([&] {
    return RowShows("ttyUSB0", COLUMN_INFORMATION, "Stopping") && RowShows("ttyUSB9", COLUMN_INFORMATION, "Stopped");
  }));
  const QModelIndex stopped = List().index(RowOf("ttyUSB9"), COLUMN_INFORMATION);
  EXPECT_EQ(stopped.data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white)) << "\"Stopped\" is neutral";
  EXPECT_EQ(stopped.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
  // Releasing the hold lets the held phones see the stop and end their runs.
  hold->released = true;
  EXPECT_FALSE(window->StopButton()->isEnabled());
  ASSERT_TRUE(RunEventsUntil([&] { return window->StartButton()->isEnabled(); }));
  // Once every run has ended, each row is cleared: no information, no time and no bar.
  ASSERT_TRUE(RunEventsUntil([&] {
    for (int row = 0; row < List().rowCount(); ++row) {
      if (!Cell(row, COLUMN_INFORMATION).empty() || !Cell(row, COLUMN_TIME).empty()) return false;
      if (List().index(row, COLUMN_PROGRESS).data(DeviceListModel::ProgressVisibleRole).toBool()) return false;
    }
    return true;
  }));
  // The progress cell's pixel matches the ID cell's, so only the background is left.
  EXPECT_EQ(PixelIn(RowOf("ttyUSB0"), COLUMN_PROGRESS), PixelIn(RowOf("ttyUSB0"), COLUMN_ID)) << "no bar is painted";
}

TEST_F(WindowFlash, ClosingMidRunStopsTheRunsClosesEveryPortAndStopsTheLoggerLast) {
  TempDir logs;
  LogStart start;
  start.currentDir = logs.Path().string();
  // The logger writes into the temporary folder, so its history file can be read after the stop.
  ASSERT_TRUE(InitLogger(GlobalConfig, GlobalLogger, start, [](const std::string&) {}));
  const auto slowPhone = [](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) { firehose.faults.delayMs = 20; };
  Plug(0, slowPhone);
  Plug(1, slowPhone);
  OpenWindow();
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB1", COLUMN_STATUS, "Connected"); }));
  // The simulators hold their own ends; the tool's opens come on top.
  const auto opens = [&](const std::vector<std::string>& files) {
    std::vector<long> counts;
    for (const auto& phone : phones)
      counts.push_back(std::count(files.begin(), files.end(), fs::canonical(phone->Device().devicePath).string()));
    return counts;
  };
  // The counts before Start are the baseline the close must return to.
  const std::vector<long> idle = opens(OpenFiles());
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  // A progress above 0 on ttyUSB1 means its run is under way with its port open.
  ASSERT_TRUE(RunEventsUntil([&] {
    return List().index(RowOf("ttyUSB1"), COLUMN_PROGRESS).data(DeviceListModel::ProgressPositionRole).toInt() > 0;
  }));
  EXPECT_NE(opens(OpenFiles()), idle) << "the runs hold the ports open";

  CloseWindow();
  // Manager becomes null once the runs have stopped during the close.
  ASSERT_TRUE(RunEventsUntil([&] { return window->Manager() == nullptr; }));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(opens(OpenFiles()), idle) << "a port is still open";
  // The logger is stopped only after the window, so the last history line must be "Logger Stop".
  GlobalLogger.Stop();
  std::string history = FileText(logs.Path() / "LogFiles" / "LibLoggerHist.txt");
  std::erase(history, '\0');  // UTF-16LE lines of ASCII text
  EXPECT_TRUE(history.ends_with("Logger Stop\n")) << history;
}

}  // namespace
