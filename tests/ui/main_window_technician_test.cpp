// The window as a technician meets it, headless, with simulated Qualcomm phones: long port
// names, the buttons after a Stop, what a selected or a neutral row looks like, closing
// mid-run, the battery date cancelled, leaving Change Board through a chooser, many
// status dialogs, the keyboard, disabled controls, short runs and the menus during a run.
#include <QMenuBar>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/dark_colours.h"
#include "app/ui/device_list_delegate.h"
#include "app/ui/update_battery_info_dlg.h"
#include "app/ui/warning_message_box.h"
#include "core/base/timing.h"
#include "support/global_log_capture.h"
#include "ui/dialog_test_support.h"
#include "ui/pixel_count.h"
#include "ui/window_fixture.h"

namespace fs = std::filesystem;

namespace {

class WindowTechnician : public WindowFixture {
 protected:
  QRect CellRect(int row, int column) const { return window->DeviceList()->visualRect(List().index(row, column)); }
  QImage ListImage() const { return window->DeviceList()->viewport()->grab().toImage(); }
  // A cell's background as drawn: right of its text, clear of the selection frame.
  QColor Background(int row, int column) const {
    const QRect cell = CellRect(row, column);
    return ListImage().pixelColor(cell.right() - 5, cell.center().y());
  }
  void ClickCell(int row, int column) {
    QTest::mouseClick(window->DeviceList()->viewport(), Qt::LeftButton, {}, CellRect(row, column).center());
  }
  bool Completes(const std::string& tty) {
    return RunEventsUntil([&] { return RowShows(tty, COLUMN_INFORMATION, "Task Complete"); });
  }
  bool ConnectedRows(int n) {
    return RunEventsUntil([&] {
      for (int i = 0; i < n; ++i)
        if (!RowShows("ttyUSB" + std::to_string(i), COLUMN_STATUS, "Connected")) return false;
      return true;
    });
  }
  void OfferBattery() {
    GlobalConfig.mSupportBinfo = true;
    window->OnNetworkChecked();
  }
};

TEST_F(WindowTechnician, TheComColumnShowsTheLongestLinuxPortNamesWhole) {
  Plug(255);
  OpenWindow();
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB255", COLUMN_STATUS, "Connected"); }));
  const QModelIndex com = List().index(RowOf("ttyUSB255"), COLUMN_COM);
  QStyleOptionViewItem option;
  option.initFrom(window->DeviceList());
  const QSize needed = window->DeviceList()->itemDelegate()->sizeHint(option, com);
  EXPECT_LE(needed.width(), window->DeviceList()->columnWidth(COLUMN_COM)) << "ttyUSB255 would be cut short";
  for (const char* name : {"ttyUSB255", "ttyACM255"}) {
    EXPECT_LE(window->DeviceList()->fontMetrics().horizontalAdvance(QString::fromLatin1(name)) + 8,
              window->DeviceList()->columnWidth(COLUMN_COM))
        << name;
  }
}

TEST_F(WindowTechnician, StopIsDisabledAfterEveryStopOfAFinishedRun) {
  Plug(0);
  OpenWindow();
  ASSERT_TRUE(ConnectedRows(1));
  // The row's run has ended, well or not (a phone that has just reset may refuse its port).
  const auto ended = [&] {
    const QColor colour = List().index(RowOf("ttyUSB0"), COLUMN_INFORMATION).data(Qt::BackgroundRole).value<QColor>();
    return colour == QColor(0x98, 0xFB, 0x98) || colour == QColor(0xFF, 0xC0, 0xCB);
  };
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE(run);
    QTest::mouseClick(window->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(window->StopButton()->isEnabled());
    ASSERT_TRUE(RunEventsUntil(ended)) << Cell(RowOf("ttyUSB0"), COLUMN_INFORMATION);
    QTest::mouseClick(window->StopButton(), Qt::LeftButton);
    EXPECT_FALSE(window->StopButton()->isEnabled());
    ASSERT_TRUE(RunEventsUntil([&] { return window->StartButton()->isEnabled(); }));
    EXPECT_FALSE(window->StopButton()->isEnabled());
  }
}

TEST_F(WindowTechnician, ASelectedRowKeepsItsStatusColoursAndIsFramed) {
  Plug(0);
  Plug(1);
  OpenWindow();
  ASSERT_TRUE(ConnectedRows(2));
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Completes("ttyUSB0") && Completes("ttyUSB1"));
  const int selected = RowOf("ttyUSB0");
  const int other = RowOf("ttyUSB1");
  ClickCell(selected, COLUMN_TIME);
  ASSERT_TRUE(window->DeviceList()->selectionModel()->isRowSelected(selected, {}));
  const QColor paleGreen(0x98, 0xFB, 0x98);
  EXPECT_EQ(Background(selected, COLUMN_ID), paleGreen) << "the selection hides the row's status";
  EXPECT_EQ(Background(other, COLUMN_ID), paleGreen);
  const QImage shot = ListImage();
  const QRect cell = CellRect(selected, COLUMN_STATUS);
  EXPECT_EQ(shot.pixelColor(cell.center().x(), cell.top()), kSelectionFrameColour);
  EXPECT_EQ(shot.pixelColor(cell.center().x(), cell.bottom()), kSelectionFrameColour);
  const QRect unselected = CellRect(other, COLUMN_STATUS);
  EXPECT_NE(shot.pixelColor(unselected.center().x(), unselected.top() + 1), kSelectionFrameColour);
  EXPECT_EQ(CountPixels(shot, QColor(0xFF, 0, 0), CellRect(selected, COLUMN_ID)), 0) << "no failure red";
}

TEST_F(WindowTechnician, RowsWithoutAStatusColourLookLikeRowsWithANeutralOne) {
  Plug(0);
  Plug(1);
  OpenWindow();
  ASSERT_TRUE(ConnectedRows(2));
  window->Rows().SetRowInformation(RowOf("ttyUSB1"), ROW_COLOUR_NEUTRAL, "Waiting");
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB1", COLUMN_INFORMATION, "Waiting"); }));
  for (int column : {COLUMN_ID, COLUMN_COM, COLUMN_STATUS, COLUMN_TIME}) {
    EXPECT_EQ(Background(RowOf("ttyUSB0"), column), Background(RowOf("ttyUSB1"), column)) << "column " << column;
  }
  EXPECT_EQ(Background(RowOf("ttyUSB0"), COLUMN_ID), QColor(Qt::white));
}

TEST_F(WindowTechnician, ClosingMidRunKeepsTheWindowRepaintingUntilEveryRowHasStopped) {
  constexpr int kPhones = 8;
  const auto slowPhone = [](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) { firehose.faults.delayMs = 20; };
  for (int n = 0; n < kPhones; ++n) Plug(n, slowPhone);
  // The phones are held while they stop, until the test has seen the window.
  const auto hold = HoldBeforeErase();
  OpenWindow();
  ASSERT_TRUE(ConnectedRows(kPhones));
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return hold->held >= kPhones; })) << [&] {
    std::string rows;
    for (int row = 0; row < List().rowCount(); ++row)
      rows += Cell(row, COLUMN_COM) + ": " + Cell(row, COLUMN_STATUS) + " / " + Cell(row, COLUMN_INFORMATION) + "\n";
    return rows;
  }();

  CloseWindow();
  EXPECT_TRUE(window->isVisible()) << "the window waited for the rows without its event loop";
  EXPECT_NE(window->Manager(), nullptr);
  EXPECT_TRUE(RunEventsUntil([&] {
    for (int n = 0; n < kPhones; ++n)
      if (!RowShows("ttyUSB" + std::to_string(n), COLUMN_INFORMATION, "Stopping")) return false;
    return true;
  })) << "the rows say what happens";
  EXPECT_FALSE(window->centralWidget()->isEnabled()) << "the window takes no input while it closes";
  EXPECT_FALSE(window->menuBar()->isEnabled());
  // It still paints: a status shown now reaches the screen.
  window->Rows().SetRowInformation(RowOf("ttyUSB0"), ROW_COLOUR_FAILURE, "Stopping");
  EXPECT_TRUE(RunEventsUntil([&] { return Background(RowOf("ttyUSB0"), COLUMN_ID) == QColor(0xFF, 0xC0, 0xCB); }));

  hold->released = true;
  ASSERT_TRUE(RunEventsUntil([&] { return !window->isVisible(); }));
  EXPECT_EQ(window->Manager(), nullptr);
}

TEST_F(WindowTechnician, ACancelledBatteryDateIsLoggedOnce) {
  WarningMessageBox box;
  BatteryInfoDateChooser dates(GlobalConfig, box, [] { return true; }, [] { return int64_t{1709294400}; });
  OpenWindow({}, &dates);
  OfferBattery();
  window->Menus().Entry(ID_ACTION_UPDATE_BATTERY_INFO)->trigger();
  GlobalLogCapture log;
  WhenModal<UpdateBatteryInfoDlg>(
      [](UpdateBatteryInfoDlg* dialog) { QTest::mouseClick(Child<QPushButton>(*dialog, "cancel"), Qt::LeftButton); });
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  const std::string text = log.StopAndRead();
  const auto count = [&text](const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Update Battery Info Cancelled \n"), 1u) << text;
  EXPECT_EQ(count("Work Cancelled ! \n"), 1u) << text;
  EXPECT_TRUE(window->StartButton()->isEnabled());
}

TEST_F(WindowTechnician, LeavingChangeBoardThroughThePartitionChooserDeletesItsBackups) {
  OpenWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 2000));
  OfferBattery();
  window->Menus().Entry(ID_ACTION_CHANGE_BOARD)->trigger();
  ASSERT_EQ(GlobalConfig.mTaskType, TASK_TYPE_CHANGE_BOARD);
  fs::create_directories(GlobalConfig.mReadBackDir);
  PartitionEncryptInfo record;
  record.PartitionName = "devinfo";
  std::snprintf(record.FileName, sizeof record.FileName, "0badf00d");
  GlobalConfig.AddBackupInfo(record);
  const fs::path backup = fs::path(GlobalConfig.mReadBackDir) / "0badf00d";
  { std::ofstream(backup) << "backup"; }
  // The chooser's OK writes the task it chose for, as the partition dialog does.
  partitions.onOk = [](int32_t) { GlobalConfig.mTaskType = TASK_TYPE_FLASH; };
  QTest::keyClick(window.get(), Qt::Key_F5);
  EXPECT_EQ(GlobalConfig.mTaskType, TASK_TYPE_FLASH);
  EXPECT_EQ(ToUtf8(window->ModeLabel()->text()), "Flash");
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(GlobalConfig.BackupCount(), 0u);
}

TEST_F(WindowTechnician, StatusDialogsOfFourPhonesLieCascadedEachInSight) {
  OpenWindow();
  window->move(100, 100);
  std::vector<std::thread> workers;
  for (int n = 0; n < 4; ++n) {
    workers.emplace_back([this, n] { window->Prompts().ShowDeviceStatus("COM" + std::to_string(n), ZvReserveInfoLib{}); });
    ASSERT_TRUE(RunEventsUntil([&] { return window->Prompts().OpenPrompts().size() == static_cast<size_t>(n + 1); }));
  }
  const std::vector<QDialog*> open = window->Prompts().OpenPrompts();
  for (size_t i = 0; i < open.size(); ++i) {
    for (size_t later = i + 1; later < open.size(); ++later) {
      EXPECT_NE(open[i]->pos(), open[later]->pos());
      // The top-left corner, where the title is, is covered by no later dialog.
      EXPECT_FALSE(open[later]->geometry().contains(open[i]->geometry().topLeft())) << i << " under " << later;
    }
  }
  window->Prompts().CancelAll();
  for (std::thread& worker : workers) worker.join();
}

TEST_F(WindowTechnician, TabLeavesTheListForTheButtonsAndTheMenusHaveMnemonicsAndShowTheirKeys) {
  Plug(0);
  OpenWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 2000));
  ASSERT_TRUE(ConnectedRows(1));
  window->DeviceList()->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(window->DeviceList(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->StartButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->StopButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->ReadBackLogsButton());

  QStringList titles;
  for (QAction* action : window->menuBar()->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"&Directory", "&Action", "&Partitions", "&Help"}));
  EXPECT_EQ(window->Menus().Entry(ID_PARTITIONS_FLASH)->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(window->Menus().Entry(ID_PARTITIONS_READBACK)->shortcut(), QKeySequence(Qt::Key_F6));
  EXPECT_EQ(window->Menus().Entry(ID_PARTITIONS_FLASH_UNSAFE)->shortcut(), QKeySequence(Qt::Key_F11));
  EXPECT_EQ(window->Menus().Entry(ID_PARTITIONS_READBACK_UNSAFE)->shortcut(), QKeySequence(Qt::Key_F12));
  // The key still reaches its command once, through the window.
  QTest::keyClick(window.get(), Qt::Key_F5);
  EXPECT_EQ(partitions.modes, std::vector<int32_t>{CHOOSE_FLASH});
}

TEST_F(WindowTechnician, DisabledButtonsAreReadableYetDimmerThanEnabledOnes) {
  Plug(0, [](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) { firehose.faults.delayMs = 20; });
  OpenWindow();
  ASSERT_TRUE(ConnectedRows(1));
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_FALSE(window->StartButton()->isEnabled());
  const QImage button = window->StartButton()->grab().toImage();
  // The text's lightest pixel against the dark background.
  double lightest = 0;
  const auto luminance = [](QColor c) {
    const auto channel = [](double v) {
      v /= 255.0;
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
  };
  const QRect inside = button.rect().adjusted(4, 4, -4, -4);
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) lightest = std::max(lightest, luminance(button.pixelColor(x, y)));
  const double contrast = (lightest + 0.05) / (luminance(DarkColours().background) + 0.05);
  EXPECT_GE(contrast, 3.0) << "the disabled Start cannot be read";
  EXPECT_LT(contrast, 10.0) << "the disabled Start looks enabled";
  QTest::mouseClick(window->StopButton(), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return window->StartButton()->isEnabled(); }));
}

TEST_F(WindowTechnician, ARunShorterThanASecondShowsZeroSeconds) {
  Plug(0);
  const auto fixed = std::chrono::steady_clock::now();
  OpenWindow([fixed](MainWindowServices& services) { services.now = [fixed] { return fixed; }; });
  ASSERT_TRUE(ConnectedRows(1));
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Completes("ttyUSB0"));
  // The Time column is painted on its timer's tick.
  EXPECT_TRUE(RunEventsUntil([&] { return Cell(RowOf("ttyUSB0"), COLUMN_TIME) == "0 s"; }))
      << Cell(RowOf("ttyUSB0"), COLUMN_TIME);
}

TEST_F(WindowTechnician, DuringARunTheEntriesThatWouldBeRefusedAreDisabled) {
  Plug(0, [](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) { firehose.faults.delayMs = 20; });
  OpenWindow();
  OfferBattery();
  ASSERT_TRUE(ConnectedRows(1));
  const std::vector<int32_t> refused = {ID_ACTION_FLASH,     ID_ACTION_READBACK,          ID_ACTION_CHECK_STATUS,
                                        ID_ACTION_CHANGE_BOARD, ID_PARTITIONS_FLASH, ID_PARTITIONS_READBACK};
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  for (int32_t id : refused) EXPECT_FALSE(window->Menus().Entry(id)->isEnabled()) << id;
  EXPECT_TRUE(window->Menus().Entry(ID_DIRECTORY_OPEN_TOOL_LOG)->isEnabled());
  GlobalLogCapture log;
  QTest::keyClick(window.get(), Qt::Key_F5);  // the key is still heard, and refused with its log line
  EXPECT_TRUE(partitions.modes.empty());
  QTest::mouseClick(window->StopButton(), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return window->StartButton()->isEnabled(); }));
  for (int32_t id : refused) EXPECT_TRUE(window->Menus().Entry(id)->isEnabled()) << id;
  ExpectLinesInOrder(log.StopAndRead(), {"Trigger Accelerator Choose Partition to Flash\n", "is not ready, no action \n"});
}

}  // namespace
