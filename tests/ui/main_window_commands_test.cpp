// The real window's modes, menus, keys and look, headless, with simulated Qualcomm phones:
// what a person clicks and presses, what the window shows, and what reaches the phones.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QPointer>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/dark_colours.h"
#include "app/ui/tool_icon.h"
#include "app/ui/zv_device_status_dlg.h"
#include "core/base/console.h"
#include "support/package_writer.h"
#include "ui/pixel_count.h"
#include "ui/status_dialog_rows.h"
#include "ui/window_fixture.h"

namespace fs = std::filesystem;

namespace {

// The two LUN 0 offsets where Board reads and WriteBoard writes one sector each, always in this
// order, so a board is compared as a pair of sectors.
const uint64_t kBinfoOffsets[2] = {41 * kSimSectorSize, 46 * kSimSectorSize};

// Helpers that act as a person would, through keys, menu entries and buttons, and then read back
// what the window and the simulated phones hold.
class WindowCommandsTest : public WindowFixture {
 protected:
  // The texts keep their & shortcut markers, so the expected titles spell them with &.
  QStringList MenuTitles() const {
    QStringList titles;
    for (QAction* action : window->menuBar()->actions()) titles << action->text();
    return titles;
  }
  // The menu index follows the menu bar's order (0 Directory, 1 Action, 2 Partitions). Hidden
  // entries are skipped, which is how the test sees the unsafe choosers missing until the intranet
  // is found.
  QStringList ShownEntries(int menu) const {
    QStringList texts;
    for (QAction* action : window->Menus().Menus()[menu]->actions())
      if (action->isVisible()) texts << action->text().section(QLatin1Char('\t'), 0, 0);  // without the key
    return texts;
  }
  // The key goes to the window as a whole, where the menu entries' shortcuts can take it.
  void Press(Qt::Key key) { QTest::keyClick(window.get(), key); }
  // The entry is triggered directly, as a menu click would trigger it, without opening the menu.
  void Choose(int32_t id) { window->Menus().Entry(id)->trigger(); }
  // The package offers the battery record (Update Battery Info and Change Board).
  void OfferBattery() {
    // The flag is set before the network-check handler runs, so the handler sees it when the
    // window updates its entries.
    GlobalConfig.mSupportBinfo = true;
    window->OnNetworkChecked();
  }
  void StopAndWaitIdle() {
    // Stopping does not finish at once. The wait ends only when Start is enabled again, and a
    // failed ASSERT here returns from this helper alone.
    QTest::mouseClick(window->StopButton(), Qt::LeftButton);
    ASSERT_TRUE(RunEventsUntil([&] { return window->StartButton()->isEnabled(); }));
  }
  // Answers the stage-complete box of a Change Board stage.
  void CloseStageBox() {
    // Waits until exactly one prompt is open, then accepts it as a person's OK would, so the stage
    // can go on.
    ASSERT_TRUE(RunEventsUntil([&] { return window->Prompts().OpenPrompts().size() == 1; }));
    window->Prompts().OpenPrompts().front()->accept();
  }
  std::vector<std::string> Board(int phone) const {
    // Reads both sectors in the same order WriteBoard writes them, so the result equals
    // WriteBoard's return when the record came through intact.
    return {phones[phone]->LunBytes(0, kBinfoOffsets[0], kSimSectorSize),
            phones[phone]->LunBytes(0, kBinfoOffsets[1], kSimSectorSize)};
  }
  // The seed goes up once per sector: seed 40 writes contents from seeds 40 and 41, and seed 50
  // from 50 and 51, so two phones' boards differ. Returns what was written.
  std::vector<std::string> WriteBoard(int phone, uint32_t seed) {
    std::vector<std::string> board;
    for (uint64_t offset : kBinfoOffsets) {
      board.push_back(TestContent(kSimSectorSize, seed++, false));
      phones[phone]->WriteLun(0, offset, board.back());
    }
    return board;
  }
  size_t BackupFiles() const {
    std::error_code error;
    // A missing folder counts as 0 here rather than throwing, through the error_code overload.
    if (!fs::is_directory(GlobalConfig.mReadBackDir, error)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(GlobalConfig.mReadBackDir), fs::directory_iterator()));
  }
};

TEST_F(WindowCommandsTest, MenusHoldTheirEntriesAndTheUnsafeChoosersWaitForTheIntranet) {
  // A network check that finds the intranet when the test says so, from a thread of its own.
  NetworkCheckedListener checked;
  std::thread answer;
  OpenWindow([&](MainWindowServices& services) {
    services.startNetworkCheck = [&](NetworkCheckedListener listener) {
      checked = std::move(listener);
      // The started check hands back a function that does nothing when called.
      return std::function<void()>([] {});
    };
  });
  // The window must be active before the key presses can reach it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 2000));
  EXPECT_EQ(MenuTitles(), (QStringList{"&Directory", "&Action", "&Partitions", "&Help"}));
  EXPECT_EQ(ShownEntries(0), (QStringList{"Open Tool Log", "Open Logs Directory", "Open Readback Files Directory"}));
  EXPECT_EQ(ShownEntries(1), (QStringList{"Flash", "Readback", "Check Status"}));  // the package offers the report
  EXPECT_EQ(ShownEntries(2), (QStringList{"Choose Parititons to Flash", "Choose Parititons to ReadBack"}));

  // F5 and F6 open the safe choosers. F11 and F12 are pressed while the unsafe entries are hidden
  // and must open nothing, so only two modes are recorded.
  for (Qt::Key key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F11, Qt::Key_F12}) Press(key);
  EXPECT_EQ(partitions.modes, (std::vector<int32_t>{CHOOSE_FLASH, CHOOSE_READBACK}));

  // The answer comes from another thread, like a real check. The configuration is set before the
  // listener runs, so the window finds the intranet state when it reacts.
  answer = std::thread([&] {
    GlobalConfig.mNetworkState = NETWORK_STATE_INTRANET;
    checked(NETWORK_STATE_INTRANET);
  });
  answer.join();
  // join returns once the listener has run, but the window shows the change through its event
  // loop, hence the wait.
  ASSERT_TRUE(RunEventsUntil([&] { return ShownEntries(2).size() == 4; }));
  EXPECT_EQ(ShownEntries(2), (QStringList{"Choose Parititons to Flash", "Choose Parititons to ReadBack",
                                          "Choose Parititons to Flash (Unsafe)",
                                          "Choose Parititons to ReadBack (Unsafe)"}));
  // With the unsafe entries now shown, F11 and F12 reach their choosers and append the two unsafe
  // modes.
  Press(Qt::Key_F11);
  Press(Qt::Key_F12);
  EXPECT_EQ(partitions.modes,
            (std::vector<int32_t>{CHOOSE_FLASH, CHOOSE_READBACK, CHOOSE_FLASH_UNSAFE, CHOOSE_READBACK_UNSAFE}));

  // The read-back chooser cleared the flash selection and chose nothing to read back.
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  // The click is refused with a prompt instead of a run, and Start stays enabled.
  ASSERT_EQ(prompts.refusals.size(), 1u);
  EXPECT_EQ(prompts.refusals[0], "No partition is selected for ReadBack.\nChoose the partitions first.");
  EXPECT_TRUE(window->StartButton()->isEnabled());

  // Check Status needs no partition selection, so Start is accepted and the run waits for a phone.
  Choose(ID_ACTION_CHECK_STATUS);
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);  // no phone: the run waits
  EXPECT_FALSE(window->StartButton()->isEnabled());
  // While the run lasts, F5 opens no chooser, so the mode list stays at four.
  Press(Qt::Key_F5);
  EXPECT_EQ(partitions.modes.size(), 4u) << "no chooser while running";
  Choose(ID_DIRECTORY_OPEN_LOGS_DIRECTORY);
  ASSERT_EQ(folders.opened.size(), 1u);  // the folders open while running
  // The logs folder is opened with the flag true.
  EXPECT_EQ(folders.opened[0], std::make_pair(GlobalConfig.mLogFilePath, true));
}

TEST_F(WindowCommandsTest, TheWindowIsDarkWithItsTitleAndTheProductNameInTheSegmentFace) {
  OpenWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 2000));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Zorvane For Flash v2.20.0.0_ test"));
  EXPECT_EQ(window->windowIcon().cacheKey(), ToolIcon().cacheKey());
  const QImage shot = window->grab().toImage();
  // A pixel 4 in from the bottom-right corner lies on the window background, clear of any widget.
  EXPECT_EQ(shot.pixelColor(shot.width() - 4, shot.height() - 4), QColor(25, 25, 25));
  EXPECT_EQ(QFontInfo(window->ProductLabel()->font()).family(), "DSEG14 Classic");
  EXPECT_EQ(window->ProductLabel()->TextColor(), QColor(255, 0, 0));
  // More than 20 red pixels show that the segment font really drew the name, not only that the
  // colour was set.
  EXPECT_GT(CountPixels(window->ProductLabel()->grab().toImage(), QColor(255, 0, 0)), 20);
  EXPECT_EQ(window->ModeLabel()->text(), "Flash");
  EXPECT_FALSE(window->StageLabel()->isVisible());
  EXPECT_TRUE(window->FlashUserdataBox()->isVisible());  // the firmware has userdata
}

// Light pixels on the edge of a check box's indicator: its frame, as a person sees it.
int IndicatorFramePixels(QCheckBox& box) {
  QStyleOptionButton option;
  // The option's rect is in the box's own coordinates, matching the grab of the box below.
  option.initFrom(&box);
  const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
  const QImage image = box.grab().toImage();
  int light = 0;
  for (int x = indicator.left(); x <= indicator.right(); ++x)
    for (int y : {indicator.top(), indicator.bottom()}) light += image.pixelColor(x, y).lightness() > 80 ? 1 : 0;
  return light;
}

TEST_F(WindowCommandsTest, TheCheckBoxesShowTheirFramesOnTheDarkBackgroundAndTheListItsHeadersLeftAligned) {
  OpenWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 2000));
  for (QCheckBox* box : {window->FlashUserdataBox(), window->RebootAfterCompleteBox()})
    EXPECT_GT(IndicatorFramePixels(*box), 8) << ToUtf8(box->text()) << ": the box is invisible on the dark window";
  for (int column = 0; column < kDeviceListColumnCount; ++column) {
    const QVariant alignment = List().headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
    // The mask drops the vertical flags, so AlignLeft combined with AlignVCenter still passes.
    EXPECT_EQ(alignment.toInt() & Qt::AlignHorizontal_Mask, Qt::AlignLeft) << kDeviceListColumnNames[column];
  }
}

TEST_F(WindowCommandsTest, RebootAfterCompleteReachesThePhoneAsItsPowerCommand) {
  Plug(0);
  OpenWindow();
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB0", COLUMN_STATUS, "Connected"); }));
  // The box starts checked. This click clears it, so the run should end with "reset_to_edl". The
  // second click sets it again and gives "reset".
  QTest::mouseClick(window->RebootAfterCompleteBox(), Qt::LeftButton);
  EXPECT_FALSE(GlobalConfig.mRebootAfterComplete);
  // ReadBack Logs: the shortest run that ends with the power command.
  QTest::mouseClick(window->ReadBackLogsButton(), Qt::LeftButton);
  // The box is locked while a run lasts.
  EXPECT_FALSE(window->RebootAfterCompleteBox()->isEnabled());
  ASSERT_TRUE(Completes("ttyUSB0"));
  EXPECT_EQ(phones[0]->WaitForPowerMode(), "reset_to_edl");

  StopAndWaitIdle();
  tree.Unplug("ttyUSB0");
  // A new phone on a new port, so the power mode read belongs to the second run alone.
  Plug(1);
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB1", COLUMN_STATUS, "Connected"); }));
  QTest::mouseClick(window->RebootAfterCompleteBox(), Qt::LeftButton);
  EXPECT_TRUE(GlobalConfig.mRebootAfterComplete);
  QTest::mouseClick(window->ReadBackLogsButton(), Qt::LeftButton);
  ASSERT_TRUE(Completes("ttyUSB1"));
  EXPECT_EQ(phones[1]->WaitForPowerMode(), "reset");
}

TEST_F(WindowCommandsTest, ReadBackLogsAndUpdateBatteryInfoRunOnAPhone) {
  Plug(0);
  OpenWindow();
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB0", COLUMN_STATUS, "Connected"); }));
  QTest::mouseClick(window->ReadBackLogsButton(), Qt::LeftButton);
  EXPECT_EQ(window->ModeLabel()->text(), "ReadBack Logs");
  EXPECT_EQ(window->ModeLabel()->TextColor(), FromBgr(0x1E46FA));
  ASSERT_TRUE(Completes("ttyUSB0"));
  // At least one log partition file landed in the read-back folder.
  EXPECT_GT(BackupFiles(), 0u) << "the log partitions were read into the read-back folder";

  StopAndWaitIdle();
  tree.Unplug("ttyUSB0");
  Plug(1);
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB1", COLUMN_STATUS, "Connected"); }));
  OfferBattery();
  Choose(ID_ACTION_UPDATE_BATTERY_INFO);
  battery.answer = false;  // the date dialog cancelled: nothing starts
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  // After the cancel, Start stays enabled, so a second click can start the run.
  EXPECT_TRUE(window->StartButton()->isEnabled());
  battery.answer = true;
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Completes("ttyUSB1"));
  // Both copies of the record carry the new text in their first 24 bytes.
  for (const std::string& entry : Board(1)) EXPECT_EQ(entry.substr(0, 24), "ZORVANE_MODIFY2024-03-15");
}

TEST_F(WindowCommandsTest, ChangeBoardBacksUpOnePhoneAndRestoresOnTheNext) {
  Plug(0);
  // board keeps what phone 0 held, so the restore onto phone 1 can be checked byte for byte.
  const std::vector<std::string> board = WriteBoard(0, 40);
  OpenWindow();
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB0", COLUMN_STATUS, "Connected"); }));
  OfferBattery();
  Choose(ID_ACTION_CHANGE_BOARD);
  EXPECT_TRUE(window->StageLabel()->isVisible());
  EXPECT_EQ(window->StageLabel()->text(), "(Backup)");
  EXPECT_EQ(window->StageLabel()->TextColor(), QColor(40, 215, 110));
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  CloseStageBox();
  ASSERT_TRUE(Completes("ttyUSB0"));
  // One backup for each of the two record sectors.
  EXPECT_EQ(GlobalConfig.BackupCount(), 2u);

  StopAndWaitIdle();
  tree.Unplug("ttyUSB0");
  Plug(1);
  // Phone 1 gets a different board (seeds 50 and 51), so equality afterwards proves the restore
  // wrote it.
  WriteBoard(1, 50);
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB1", COLUMN_STATUS, "Connected"); }));
  // Start is clicked again without choosing a mode: the stage has moved on to Restore by itself.
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  EXPECT_EQ(window->StageLabel()->text(), "(Restore)");
  CloseStageBox();
  ASSERT_TRUE(Completes("ttyUSB1"));
  EXPECT_EQ(Board(1), board);
  // The restore uses up the backups.
  EXPECT_EQ(GlobalConfig.BackupCount(), 0u);
}

TEST_F(WindowCommandsTest, AModeChangeAfterTheBackupDeletesTheBackups) {
  Plug(0);
  WriteBoard(0, 40);
  OpenWindow();
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB0", COLUMN_STATUS, "Connected"); }));
  OfferBattery();
  Choose(ID_ACTION_CHANGE_BOARD);
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  CloseStageBox();
  ASSERT_TRUE(Completes("ttyUSB0"));
  StopAndWaitIdle();
  // Both backups are files on disk after the backup stage.
  ASSERT_EQ(BackupFiles(), 2u);

  // Leaving Change Board deletes the files and the counted backups, and hides the stage label.
  Choose(ID_ACTION_FLASH);
  EXPECT_EQ(BackupFiles(), 0u);
  EXPECT_EQ(GlobalConfig.BackupCount(), 0u);
  EXPECT_EQ(window->ModeLabel()->text(), "Flash");
  EXPECT_FALSE(window->StageLabel()->isVisible());
}

// The status dialogs of a Check Status on screen: one per successful row.
std::vector<ZvDeviceStatusDlg*> StatusDialogs(MainWindow& window) {
  std::vector<ZvDeviceStatusDlg*> dialogs;
  for (QDialog* prompt : window.Prompts().OpenPrompts())
    if (auto* dialog = qobject_cast<ZvDeviceStatusDlg*>(prompt)) dialogs.push_back(dialog);
  return dialogs;
}

TEST_F(WindowCommandsTest, CheckStatusOpensOneStatusDialogPerSuccessfulRowWithItsReport) {
  ScopedConsoleCapture console;
  for (int n = 0; n < 3; ++n) Plug(n);
  // Only two phones get a status record. The third has none, so it must give no dialog.
  phones[0]->WriteLun(0, kStatusOffset, StatusRecord(0x01, 0x00));
  phones[1]->WriteLun(0, kStatusOffset, StatusRecord(0x00, 0x1F));
  OpenWindow();
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB2", COLUMN_STATUS, "Connected"); }));
  Choose(ID_ACTION_CHECK_STATUS);
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return StatusDialogs(*window).size() == 2; }));
  std::set<std::string> titles;
  for (ZvDeviceStatusDlg* dialog : StatusDialogs(*window)) {
    const std::string port = ToUtf8(dialog->windowTitle());
    titles.insert(port);
    // The dialog is not modal, so both stay open together and the window stays usable.
    EXPECT_FALSE(dialog->isModal());
    // The dialog shows the rows of the report written for its own port, which is its title.
    EXPECT_EQ(StatusDialogRows(*dialog), StatusReportRows(port)) << port;
    EXPECT_EQ(StatusDialogRows(*dialog).size(), 2u) << port;
  }
  EXPECT_EQ(titles, (std::set<std::string>{"ttyUSB0", "ttyUSB1"}));
  EXPECT_NE(StatusReportRows("ttyUSB0"), StatusReportRows("ttyUSB1"));

  // One is answered OK by a click; closing the window answers the other "not OK".
  ZvDeviceStatusDlg* first = StatusDialogs(*window).front();
  // The button is found by its object name "ok".
  QTest::mouseClick(first->findChild<QPushButton*>("ok"), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return StatusDialogs(*window).size() == 1; }));
  // An OK answer is printed to the console.
  ASSERT_TRUE(RunEventsUntil([&] { return console.Out().find("ZvDeviceStatusDlg ok") != std::string::npos; }));
  // QPointer turns null when the dialog is destroyed, so the test can watch it close with the
  // window without holding a dangling pointer.
  QPointer<ZvDeviceStatusDlg> second = StatusDialogs(*window).front();
  CloseWindow();
  EXPECT_TRUE(RunEventsUntil([&] { return second.isNull(); })) << "the open dialog outlives the window";
  // The rows stop with the event loop running; then the window closes.
  EXPECT_TRUE(RunEventsUntil([&] { return window->Manager() == nullptr; }));
  const std::string out = console.Out();
  // The text was found above, so find equal to rfind means it appears exactly once: closing the
  // window adds no OK.
  EXPECT_EQ(out.find("ZvDeviceStatusDlg ok"), out.rfind("ZvDeviceStatusDlg ok")) << "only the dialog answered OK counts";
}

}  // namespace
