// The window as a technician meets it, headless, with simulated Qualcomm phones: long port
// names, the buttons after a Stop, what a selected or a neutral row looks like, closing
// mid-run, the battery date cancelled, leaving Change Board through a chooser, many
// status dialogs, the keyboard, disabled controls, short runs and the menus during a run.
#include <QMenu>
#include <QMenuBar>
#include <QStyleOptionButton>
#include <QScrollBar>
#include <QTableWidget>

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
  // Row and column index the list model; the rectangle is in viewport coordinates, the same space
  // as ListImage and the clicks of ClickCell.
  QRect CellRect(int row, int column) const { return window->DeviceList()->visualRect(List().index(row, column)); }
  // Each call paints the whole viewport afresh, so every Background call grabs the list again;
  // where several pixels must come from one state, grab once and read them all, as the selection
  // test does.
  QImage ListImage() const { return window->DeviceList()->viewport()->grab().toImage(); }
  // A cell's background as drawn: right of its text, clear of the selection frame.
  QColor Background(int row, int column) const {
    // Five pixels left of the cell's right edge at mid-height: the text starts at the left, and
    // the selection frame lies on the top and bottom edges, as the selection test checks.
    const QRect cell = CellRect(row, column);
    return ListImage().pixelColor(cell.right() - 5, cell.center().y());
  }
  void ClickCell(int row, int column) {
    // A click at the cell's centre selects the row through the view, as a mouse user does, and not
    // through the selection model.
    QTest::mouseClick(window->DeviceList()->viewport(), Qt::LeftButton, {}, CellRect(row, column).center());
  }
  // Expects the phones to have been plugged as ttyUSB0 up to ttyUSB(n-1); true once every one of
  // those rows shows Connected, false if RunEventsUntil gives up first.
  bool ConnectedRows(int n) {
    return RunEventsUntil([&] {
      for (int i = 0; i < n; ++i)
        if (!RowShows("ttyUSB" + std::to_string(i), COLUMN_STATUS, "Connected")) return false;
      return true;
    });
  }
  // Turns battery-info support on in the global config and lets the window react as it does after
  // its network check; the tests call it before they trigger Update Battery Info or Change Board.
  void OfferBattery() {
    GlobalConfig.mSupportBinfo = true;
    window->OnNetworkChecked();
  }
};

TEST_F(WindowTechnician, TheComColumnShowsTheLongestLinuxPortNamesWhole) {
  // 255 is the highest port number, so this row carries the longest name of its family.
  Plug(255);
  OpenWindow();
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB255", COLUMN_STATUS, "Connected"); }));
  const QModelIndex com = List().index(RowOf("ttyUSB255"), COLUMN_COM);
  QStyleOptionViewItem option;
  option.initFrom(window->DeviceList());
  // The delegate's size hint is the width the cell asks for when it is drawn; the column must be
  // at least that wide.
  const QSize needed = window->DeviceList()->itemDelegate()->sizeHint(option, com);
  EXPECT_LE(needed.width(), window->DeviceList()->columnWidth(COLUMN_COM)) << "ttyUSB255 would be cut short";
  // Both tty families at the highest number must fit with 8 pixels to spare, measured with the
  // list's own font and without the delegate.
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
  // The row's run has ended, well or not (a phone that has just reset may refuse its port);
  // the colour the last run left does not count.
  const auto ended = [&] {
    return runs->WaitUntilShown([&] {
      const QColor colour = List().index(RowOf("ttyUSB0"), COLUMN_INFORMATION).data(Qt::BackgroundRole).value<QColor>();
      // The two colours a finished row can show: pale green, as in the selection test, and the
      // pink that ROW_COLOUR_FAILURE paints, as in the closing test.
      return colour == QColor(0x98, 0xFB, 0x98) || colour == QColor(0xFF, 0xC0, 0xCB);
    });
  };
  // Eight runs in a row, so a Stop that leaves the button on in a later round, not only in the
  // first, is caught.
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE(run);
    QTest::mouseClick(window->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(window->StopButton()->isEnabled());
    ASSERT_TRUE(ended()) << Cell(RowOf("ttyUSB0"), COLUMN_INFORMATION);
    QTest::mouseClick(window->StopButton(), Qt::LeftButton);
    // Stop must turn itself off at once, before Start comes back, and must still be off once it
    // has (checked below), so a late state update cannot turn it on again.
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
  // A click on the Time cell selects the whole row; the checks below read other columns.
  ClickCell(selected, COLUMN_TIME);
  ASSERT_TRUE(window->DeviceList()->selectionModel()->isRowSelected(selected, {}));
  const QColor paleGreen(0x98, 0xFB, 0x98);
  EXPECT_EQ(Background(selected, COLUMN_ID), paleGreen) << "the selection hides the row's status";
  // Both rows finished well, so the selected one must show the same pale green as the unselected
  // one.
  EXPECT_EQ(Background(other, COLUMN_ID), paleGreen);
  const QImage shot = ListImage();
  const QRect cell = CellRect(selected, COLUMN_STATUS);
  EXPECT_EQ(shot.pixelColor(cell.center().x(), cell.top()), kSelectionFrameColour);
  EXPECT_EQ(shot.pixelColor(cell.center().x(), cell.bottom()), kSelectionFrameColour);
  const QRect unselected = CellRect(other, COLUMN_STATUS);
  // The unselected row is read one pixel inside its top edge, where a frame would show as well.
  EXPECT_NE(shot.pixelColor(unselected.center().x(), unselected.top() + 1), kSelectionFrameColour);
  // CountPixels counts the pure red pixels inside the selected row's ID cell; none may be there.
  EXPECT_EQ(CountPixels(shot, QColor(0xFF, 0, 0), CellRect(selected, COLUMN_ID)), 0) << "no failure red";
}

TEST_F(WindowTechnician, RowsWithoutAStatusColourLookLikeRowsWithANeutralOne) {
  Plug(0);
  Plug(1);
  OpenWindow();
  ASSERT_TRUE(ConnectedRows(2));
  // Only the second row gets a neutral status; no run was started, so the first row has no status
  // colour at all.
  window->Rows().SetRowInformation(RowOf("ttyUSB1"), ROW_COLOUR_NEUTRAL, "Waiting");
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB1", COLUMN_INFORMATION, "Waiting"); }));
  for (int column : {COLUMN_ID, COLUMN_COM, COLUMN_STATUS, COLUMN_TIME}) {
    EXPECT_EQ(Background(RowOf("ttyUSB0"), column), Background(RowOf("ttyUSB1"), column)) << "column " << column;
  }
  // Both kinds of row must be plain white, not merely alike.
  EXPECT_EQ(Background(RowOf("ttyUSB0"), COLUMN_ID), QColor(Qt::white));
}

TEST_F(WindowTechnician, ClosingMidRunKeepsTheWindowRepaintingUntilEveryRowHasStopped) {
  constexpr int kPhones = 8;
  // A 20 ms delay in each phone's firehose replies keeps the run going long enough for the window
  // to be closed in the middle of it.
  const auto slowPhone = [](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) { firehose.faults.delayMs = 20; };
  for (int n = 0; n < kPhones; ++n) Plug(n, slowPhone);
  // The phones are held while they stop, until the test has seen the window.
  const auto hold = HoldBeforeErase();
  OpenWindow();
  ASSERT_TRUE(ConnectedRows(kPhones));
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  // On failure, the message lists every row's port, status and information, to show which phone
  // never reached the gate.
  ASSERT_TRUE(RunEventsUntil([&] { return hold->held >= kPhones; })) << [&] {
    std::string rows;
    for (int row = 0; row < List().rowCount(); ++row)
      rows += Cell(row, COLUMN_COM) + ": " + Cell(row, COLUMN_STATUS) + " / " + Cell(row, COLUMN_INFORMATION) + "\n";
    return rows;
  }();

  CloseWindow();
  // The phones are still held, so a window that closed at once, or blocked without running its
  // event loop, would fail here.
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

  // Releasing the phones lets every row stop; only then does the window hide and drop its manager.
  hold->released = true;
  ASSERT_TRUE(RunEventsUntil([&] { return !window->isVisible(); }));
  EXPECT_EQ(window->Manager(), nullptr);
}

TEST_F(WindowTechnician, ACancelledBatteryDateIsLoggedOnce) {
  WarningMessageBox box;
  // The chooser is built over the global config and a warning box, with a callback that always
  // answers true and a fixed clock value.
  BatteryInfoDateChooser dates(GlobalConfig, box, [] { return true; }, [] { return int64_t{1709294400}; });
  OpenWindow({}, &dates);
  OfferBattery();
  window->Menus().Entry(ID_ACTION_UPDATE_BATTERY_INFO)->trigger();
  // Capture starts after the menu entry was triggered, so only the lines logged from the Start
  // click on are counted.
  GlobalLogCapture log;
  WhenModal<UpdateBatteryInfoDlg>(
      [](UpdateBatteryInfoDlg* dialog) { QTest::mouseClick(Child<QPushButton>(*dialog, "cancel"), Qt::LeftButton); });
  // Start opens the date dialog modally; the handler given to WhenModal presses its cancel button,
  // and the log is read only once the click has returned.
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  const std::string text = log.StopAndRead();
  const auto count = [&text](const std::string& line) {
    size_t n = 0;
    // Each search starts one character past the last hit, so overlapping hits are counted as well.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  // Exactly one of each line: a cancel that is logged twice fails just as one that is not logged
  // at all.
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
  // A backup record in the config and a file of the same name in the read-back directory make a
  // backup that leaving Change Board must remove.
  fs::create_directories(GlobalConfig.mReadBackDir);
  PartitionEncryptInfo record;
  record.PartitionName = "devinfo";
  // snprintf writes into the fixed char array, cut to its size and always ended with a null.
  std::snprintf(record.FileName, sizeof record.FileName, "0badf00d");
  GlobalConfig.AddBackupInfo(record);
  const fs::path backup = fs::path(GlobalConfig.mReadBackDir) / "0badf00d";
  { std::ofstream(backup) << "backup"; }
  // The chooser's OK writes the task it chose for, as the partition dialog does.
  partitions.onOk = [](int32_t) { GlobalConfig.mTaskType = TASK_TYPE_FLASH; };
  // F5 opens the partition chooser for flashing, whose OK handler above switches the task.
  QTest::keyClick(window.get(), Qt::Key_F5);
  EXPECT_EQ(GlobalConfig.mTaskType, TASK_TYPE_FLASH);
  EXPECT_EQ(ToUtf8(window->ModeLabel()->text()), "Flash");
  // Leaving Change Board removes both the file on disk and every backup record.
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(GlobalConfig.BackupCount(), 0u);
}

TEST_F(WindowTechnician, StatusDialogsOfFourPhonesKeepTheirSizeAndLieCascadedEachInSight) {
  OpenWindow();
  window->move(100, 100);
  std::vector<std::thread> workers;
  for (int n = 0; n < 4; ++n) {
    // Each call stays in its worker thread until CancelAll answers its dialog; that is why the
    // threads are joined only after it.
    workers.emplace_back([this, n] { window->Prompts().ShowDeviceStatus("COM" + std::to_string(n), ZvReserveInfoLib{}); });
    // Each dialog is awaited before the next thread starts, so open[i] is the dialog of COMi and
    // the cascade order is fixed.
    ASSERT_TRUE(RunEventsUntil([&] { return window->Prompts().OpenPrompts().size() == static_cast<size_t>(n + 1); }));
  }
  const std::vector<QDialog*> open = window->Prompts().OpenPrompts();
  ASSERT_EQ(open.size(), 4u);
  // The first lies centred over the window, each next one 32 pixels below and right.
  EXPECT_LE((open[0]->geometry().center() - window->geometry().center()).manhattanLength(), 2);
  for (size_t i = 0; i < open.size(); ++i) {
    EXPECT_EQ(open[i]->size(), QSize(460, 290)) << i;
    // For example, the fourth dialog (i = 3) lies 96 pixels right of and 96 pixels below the
    // first.
    EXPECT_EQ(open[i]->pos(), open[0]->pos() + QPoint(32, 32) * static_cast<int>(i)) << i;
    // Every value can be read: the value column lies inside the list, no scroll bar across.
    auto* table = open[i]->findChild<QTableWidget*>("status");
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible()) << i;
    // The right edge of the value column, column 2, must lie within the viewport's width.
    EXPECT_LE(table->columnViewportPosition(2) + table->columnWidth(2), table->viewport()->width()) << i;
  }
  // All four dialogs are answered first; joining before that would wait on threads still blocked
  // in ShowDeviceStatus.
  window->Prompts().CancelAll();
  for (std::thread& worker : workers) worker.join();
}

TEST_F(WindowTechnician, TabLeavesTheListForTheButtonsAndTheMenusHaveMnemonicsAndShowTheirKeys) {
  Plug(0);
  OpenWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 2000));
  ASSERT_TRUE(ConnectedRows(1));
  // The focus starts in the list, so each Tab below moves it one step: to Start, to Stop, then to
  // Read Back Logs.
  window->DeviceList()->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(window->DeviceList(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->StartButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->StopButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->ReadBackLogsButton());

  QStringList titles;
  for (QAction* action : window->menuBar()->actions()) titles << action->text();
  // Each title carries its mnemonic after the &, so Alt+D, Alt+A and Alt+P open the menus, as the
  // later tests do.
  EXPECT_EQ(titles, (QStringList{"&Directory", "&Action", "&Partitions", "&Help"}));
  // The entries show their keys in the menu's key column; only the window owns the keys.
  const std::vector<std::pair<int32_t, QString>> keys = {{ID_PARTITIONS_FLASH, "F5"},
                                                         {ID_PARTITIONS_READBACK, "F6"},
                                                         {ID_PARTITIONS_FLASH_UNSAFE, "F11"},
                                                         {ID_PARTITIONS_READBACK_UNSAFE, "F12"}};
  for (const auto& [id, key] : keys) {
    // The text after the tab character is what the menu shows in its key column.
    EXPECT_EQ(window->Menus().Entry(id)->text().section(QLatin1Char('\t'), 1), key);
    // An empty shortcut keeps the action from taking the key as well; with both, one press could
    // reach the command twice.
    EXPECT_TRUE(window->Menus().Entry(id)->shortcut().isEmpty()) << ToUtf8(key);
  }
  // The key still reaches its command once, through the window.
  QTest::keyClick(window.get(), Qt::Key_F5);
  // One press, one mode recorded: CHOOSE_FLASH, once.
  EXPECT_EQ(partitions.modes, std::vector<int32_t>{CHOOSE_FLASH});
}

TEST_F(WindowTechnician, FunctionKeysStillWorkAfterAMenuWasOpenedWithAltAndClosedWithEsc) {
  OpenWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 2000));
  for (Qt::Key key : {Qt::Key_F5, Qt::Key_F6}) {
    // Alt+P opens the Partitions menu through its mnemonic.
    QTest::keyClick(window.get(), Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(RunEventsUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(RunEventsUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    // After the popup closes the focus may be null; the key then goes to the window itself.
    QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
    QTest::keyClick(focus, key);
  }
  // Both keys must still work after the menu was opened and closed: F5 as CHOOSE_FLASH, then F6 as
  // CHOOSE_READBACK.
  EXPECT_EQ(partitions.modes, (std::vector<int32_t>{CHOOSE_FLASH, CHOOSE_READBACK}));
}

TEST_F(WindowTechnician, DisabledButtonsAreReadableYetDimmerThanEnabledOnes) {
  // The slowed phone keeps the run going, so Start stays disabled while it is grabbed.
  Plug(0, [](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) { firehose.faults.delayMs = 20; });
  OpenWindow();
  ASSERT_TRUE(ConnectedRows(1));
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_FALSE(window->StartButton()->isEnabled());
  const QImage button = window->StartButton()->grab().toImage();
  // The text's lightest pixel against the dark background.
  const double contrast = TextContrast(button, button.rect().adjusted(4, 4, -4, -4), DarkColours().background);
  EXPECT_GE(contrast, 3.0) << "the disabled Start cannot be read";
  // Between 3 and 10: readable, yet plainly dimmer than enabled text.
  EXPECT_LT(contrast, 10.0) << "the disabled Start looks enabled";
  QTest::mouseClick(window->StopButton(), Qt::LeftButton);
  // The run is stopped and awaited so the test ends with the window idle.
  ASSERT_TRUE(RunEventsUntil([&] { return window->StartButton()->isEnabled(); }));
}

// The label of a check box, without its indicator.
QRect CheckBoxLabel(QCheckBox& box) {
  QStyleOptionButton option;
  option.initFrom(&box);
  option.text = box.text();
  // Asked of the box's own style with its text set, the contents rectangle is the label area in
  // the box's coordinates.
  return box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
}

// The contrast of a menu entry's text against the menu around it.
double EntryContrast(QMenu& menu, QAction& entry) {
  const QImage image = menu.grab().toImage();
  const QRect area = menu.actionGeometry(&entry);
  // The entry's background is read one pixel inside its top-left corner, away from the text.
  return TextContrast(image, area, image.pixelColor(area.topLeft() + QPoint(1, 1)));
}

TEST_F(WindowTechnician, DisabledOptionsAndMenuEntriesAreReadableYetClearlyDisabled) {
  Plug(0, [](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) { firehose.faults.delayMs = 20; });
  OpenWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 2000));
  ASSERT_TRUE(ConnectedRows(1));
  QCheckBox& reboot = *window->RebootAfterCompleteBox();
  const auto optionContrast = [&] {
    // As the window shows it: the box paints over the window's background.
    const QRect label = CheckBoxLabel(reboot).translated(reboot.mapTo(window.get(), QPoint(0, 0)));
    return TextContrast(window->grab(label).toImage(), QRect(QPoint(0, 0), label.size()), DarkColours().background);
  };
  const auto openMenu = [&](Qt::Key mnemonic) {
    QTest::keyClick(window.get(), mnemonic, Qt::AltModifier);
    // EXPECT and not ASSERT, because the lambda returns a value; each caller checks the menu for
    // null.
    EXPECT_TRUE(RunEventsUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  };
  const auto closeMenu = [](QMenu* menu) {
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(RunEventsUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  };
  const double enabledOption = optionContrast();
  QMenu* directory = openMenu(Qt::Key_D);
  ASSERT_NE(directory, nullptr);
  // Not the first entry: the keyboard highlights it.
  const double enabledEntry = EntryContrast(*directory, *window->Menus().Entry(ID_DIRECTORY_OPEN_LOGS_DIRECTORY));
  closeMenu(directory);

  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  // Starting the run disables the reboot option and the read-back entry, giving the disabled state
  // for the second set of readings.
  ASSERT_FALSE(reboot.isEnabled());
  const double disabledOption = optionContrast();
  QMenu* action = openMenu(Qt::Key_A);
  ASSERT_NE(action, nullptr);
  ASSERT_FALSE(window->Menus().Entry(ID_ACTION_READBACK)->isEnabled());
  const double disabledEntry = EntryContrast(*action, *window->Menus().Entry(ID_ACTION_READBACK));
  closeMenu(action);

  EXPECT_GE(disabledOption, 3.0) << "a disabled option cannot be read";
  // A disabled option may have at most half the contrast of the enabled one; for example, 12
  // enabled allows at most 6 disabled.
  EXPECT_LE(disabledOption, enabledOption / 2) << "a disabled option looks enabled: " << enabledOption;
  EXPECT_GE(disabledEntry, 3.0) << "a disabled menu entry cannot be read";
  EXPECT_LE(disabledEntry, enabledEntry / 2) << "a disabled menu entry looks enabled: " << enabledEntry;
  QTest::mouseClick(window->StopButton(), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return window->StartButton()->isEnabled(); }));
}

TEST_F(WindowTechnician, ARunShorterThanASecondShowsZeroSeconds) {
  Plug(0);
  const auto fixed = std::chrono::steady_clock::now();
  // The clock always returns the same instant, so the time between a run's start and its end is
  // zero.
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
  // These entries must be off while the run lasts; Open Tool Log, checked below, stays on.
  const std::vector<int32_t> refused = {ID_ACTION_FLASH,     ID_ACTION_READBACK,          ID_ACTION_CHECK_STATUS,
                                        ID_ACTION_CHANGE_BOARD, ID_PARTITIONS_FLASH, ID_PARTITIONS_READBACK};
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  for (int32_t id : refused) EXPECT_FALSE(window->Menus().Entry(id)->isEnabled()) << id;
  EXPECT_TRUE(window->Menus().Entry(ID_DIRECTORY_OPEN_TOOL_LOG)->isEnabled());
  GlobalLogCapture log;
  QTest::keyClick(window.get(), Qt::Key_F5);  // the key is still heard, and refused with its log line
  // The chooser was never opened, so no mode was recorded.
  EXPECT_TRUE(partitions.modes.empty());
  QTest::mouseClick(window->StopButton(), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return window->StartButton()->isEnabled(); }));
  // Once the run is stopped, every one of the refused entries is on again.
  for (int32_t id : refused) EXPECT_TRUE(window->Menus().Entry(id)->isEnabled()) << id;
  // The refused key logs its trigger line first and then the refusal.
  ExpectLinesInOrder(log.StopAndRead(), {"Trigger Accelerator Choose Partition to Flash\n", "is not ready, no action \n"});
}

}  // namespace
