// The demo as a new user meets it: its real window, driven headless through every task of
// the Action menu on four simulated phones of each chip family, with the panel's plugs
// and fault switches.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QScrollArea>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/update_battery_info_dlg.h"
#include "app/ui/zorvane_partition_list_dlg.h"
#include "app/ui/zv_device_status_dlg.h"
#include "core/base/timing.h"
#include "demo/demo.h"
#include "support/package_writer.h"
#include "support/qcom_session_fixture.h"
#include "ui/dialog_test_support.h"
#include "ui/started_runs.h"
#include "ui/ui_test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPhones = 4;
// A whole task on four phones at once, on a machine shared with other builds.
constexpr int kTaskWaitMs = 60000;

class DemoTest : public testing::TestWithParam<DemoFamily> {
 protected:
  DemoTest() : demo({.family = GetParam(), .phones = kPhones, .returnDelayMs = 50, .pollMs = 10}) {
    GlobalTiming().devicePollMs = 5;
    GlobalTiming().stopPollMs = 1;
  }

  bool Qualcomm() const { return GetParam() == DemoFamily::kQualcomm; }
  DemoSocket& Socket(int n) { return *demo.Sockets()[n]; }
  std::string Tty(int n) { return Socket(n).Phone().Tty(); }
  // The partition a flash writes an image to, and that image as the phone must hold it.
  std::string BootPartition() const { return Qualcomm() ? "boot" : "boot_a"; }
  std::string FlashedBoot() const {
    return Qualcomm() ? ExpectedRange(StandardFirmware().files.at("boot.img"), 16 * kSimSectorSize)
                      : ExpectedRange(DemoMtkFirmware().files.at("boot.img"), 0x20000);
  }

  // Opens the window and plugs the phones by the panel's buttons, each with the faults
  // its boxes say then (none but those `faults` sets).
  void OpenAndPlug(const std::function<void(DemoSocket&, int)>& faults = {}) {
    ASSERT_TRUE(demo.Open());
    runs = std::make_unique<StartedRuns>(*demo.Window().ListModel(),
                                         std::initializer_list<QAbstractButton*>{demo.Window().StartButton(),
                                                                                 demo.Window().ReadBackLogsButton()});
    for (int n = 0; n < kPhones; ++n) {
      Socket(n).SlowLink()->setChecked(false);
      if (faults) faults(Socket(n), n);
      QTest::mouseClick(Socket(n).PlugButton(), Qt::LeftButton);
    }
    for (int n = 0; n < kPhones; ++n) ASSERT_TRUE(WaitForStatus(n, "Connected")) << Tty(n);
  }

  const QAbstractItemModel& List() { return *demo.Window().ListModel(); }
  int RowOf(const std::string& tty) {
    for (int row = 0; row < List().rowCount(); ++row)
      if (CellText(List(), row, COLUMN_COM) == tty) return row;
    return -1;
  }
  std::string Information(int n) {
    const int row = RowOf(Tty(n));
    return row < 0 ? "no row" : CellText(List(), row, COLUMN_INFORMATION);
  }
  bool WaitForStatus(int n, const std::string& status) {
    return RunEventsUntil([&] { return RowOf(Tty(n)) >= 0 && CellText(List(), RowOf(Tty(n)), COLUMN_STATUS) == status; });
  }
  bool Failed(int n) { return demo.Window().Rows().Row(RowOf(Tty(n))).colourClass == ROW_COLOUR_FAILURE; }

  void Choose(int32_t id) { demo.Window().Menus().Entry(id)->trigger(); }
  // Clicks Start (or another button that starts a run), noting which phones take part.
  void Start(QPushButton* button = nullptr) {
    running.clear();
    for (int n = 0; n < kPhones; ++n)
      if (Socket(n).Plugged()) running[n] = Socket(n).Arrivals();
    QTest::mouseClick(button ? button : demo.Window().StartButton(), Qt::LeftButton);
  }
  // Waits until every plugged phone's row says "Task Complete" for the run started last.
  void ExpectEveryRowCompletes(const std::vector<int>& phones = {0, 1, 2, 3}) {
    for (int n : phones) {
      EXPECT_TRUE(runs->WaitUntilShown([&] { return Information(n) == "Task Complete"; }, kTaskWaitMs))
          << Tty(n) << ": " << Information(n);
    }
  }
  // Stop, as between two runs; then waits until every phone of the run, which reset at
  // its end and so left its socket, has arrived again.
  void StopAndWaitForThePhones() {
    QTest::mouseClick(demo.Window().StopButton(), Qt::LeftButton);
    ASSERT_TRUE(RunEventsUntil([&] { return demo.Window().StartButton()->isEnabled(); }));
    for (const auto& phone : running) {
      const int n = phone.first;
      const int arrivals = phone.second;
      ASSERT_TRUE(RunEventsUntil([&] { return Socket(n).Plugged() && Socket(n).Arrivals() > arrivals; }))
          << Tty(n) << " never came back";
      ASSERT_TRUE(WaitForStatus(n, "Connected")) << Tty(n);
    }
  }
  std::vector<ZvDeviceStatusDlg*> StatusDialogs() {
    std::vector<ZvDeviceStatusDlg*> dialogs;
    for (QDialog* prompt : demo.Window().Prompts().OpenPrompts())
      if (auto* dialog = qobject_cast<ZvDeviceStatusDlg*>(prompt)) dialogs.push_back(dialog);
    return dialogs;
  }
  // Clicks OK in the stage-complete box a Change Board stage ends with.
  void ConfirmStageComplete(const std::string& text) {
    QMessageBox* box = nullptr;
    ASSERT_TRUE(RunEventsUntil([&] {
      for (QDialog* prompt : demo.Window().Prompts().OpenPrompts())
        if ((box = qobject_cast<QMessageBox*>(prompt))) return true;
      return false;
    }, kTaskWaitMs));
    EXPECT_EQ(ToUtf8(box->text()), text);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  }

  Demo demo;
  std::unique_ptr<StartedRuns> runs;  // once the window is open
  std::map<int, int> running;  // the phones of the last run, with their arrivals before it
};

TEST_P(DemoTest, FlashRunsTwiceInARowWithoutReplugging) {
  OpenAndPlug();
  Choose(ID_ACTION_FLASH);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    for (int n = 0; n < kPhones; ++n) Socket(n).Phone().WritePartition(BootPartition(), std::string(4096, 'x'));
    Start();
    ExpectEveryRowCompletes();
    for (int n = 0; n < kPhones; ++n) EXPECT_EQ(Socket(n).Phone().PartitionBytes(BootPartition()), FlashedBoot()) << Tty(n);
    StopAndWaitForThePhones();
  }
}

// Once a refresh pass has come after a row's new run began, the row shows that run, never
// the last run's "Task Complete". The passes are made here, one after another, while the
// event loop stands still: the window's own timer adds none, and every pass is checked.
TEST_P(DemoTest, ARefreshAfterANewRunBeganNeverShowsTheLastRunsOutcome) {
  OpenAndPlug();
  Choose(ID_ACTION_FLASH);
  Start();
  ExpectEveryRowCompletes();
  StopAndWaitForThePhones();
  RowModel& rows = demo.Window().Rows();
  const auto now = [&](int n) { return rows.Row(RowOf(Tty(n))).cells[COLUMN_INFORMATION]; };
  for (int n = 0; n < kPhones; ++n) {
    ASSERT_EQ(now(n), "") << Tty(n) << ": Stop left an outcome on the row";
    Socket(n).Phone().WritePartition(BootPartition(), std::string(4096, 'x'));
  }

  Start();
  // The row's new run has begun once the row has a text again; "Task Complete" then is the
  // new run's, said only after it flashed the phone.
  std::set<int> begun;
  std::set<int> completed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTaskWaitMs);
  while (completed.size() < size_t{kPhones} && std::chrono::steady_clock::now() < deadline) {
    for (int n = 0; n < kPhones; ++n)
      if (!now(n).empty()) begun.insert(n);
    demo.Window().ListModel()->Refresh();
    for (int n : begun) {
      if (completed.contains(n) || Information(n) != "Task Complete") continue;
      ASSERT_EQ(Socket(n).Phone().PartitionBytes(BootPartition()), FlashedBoot())
          << Tty(n) << " shows \"Task Complete\" while its run still flashes";
      completed.insert(n);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(completed.size(), size_t{kPhones});
}

TEST_P(DemoTest, ReadBackAndReadBackLogsWriteIntoTheFirmwareFoldersReadBackFiles) {
  OpenAndPlug();
  WhenModal<ZorvanePartitionListDlg>([](ZorvanePartitionListDlg* dialog) {
    QTest::mouseClick(Child<QPushButton>(*dialog, "selectAll"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(*dialog, "ok"), Qt::LeftButton);
  });
  Choose(ID_ACTION_READBACK);
  ASSERT_EQ(GlobalConfig.mTaskType, TASK_TYPE_READBACK);
  Start();
  ExpectEveryRowCompletes();
  StopAndWaitForThePhones();
  Start(demo.Window().ReadBackLogsButton());
  ExpectEveryRowCompletes();

  const fs::path readBack = demo.Folder() / "ReadBackFiles";
  EXPECT_FALSE(fs::exists(demo.Folder().parent_path() / "ReadBackFiles"));
  const std::string logPartition = Qualcomm() ? "logdump" : "expdb";
  for (int n = 0; n < kPhones; ++n) {
    bool boot = false;
    bool log = false;
    for (const auto& file : fs::directory_iterator(readBack)) {
      const std::string name = file.path().filename().string();
      if (name.find(Tty(n)) == std::string::npos) continue;
      if (name.find("_" + BootPartition() + "_") != std::string::npos) {
        boot = true;
        EXPECT_EQ(FileText(file.path()), Socket(n).Phone().PartitionBytes(BootPartition())) << name;
      }
      log = log || name.find(logPartition) != std::string::npos;
    }
    EXPECT_TRUE(boot) << Tty(n) << " has no read-back of " << BootPartition();
    EXPECT_TRUE(log) << Tty(n) << " has no read-back of " << logPartition;
  }
}

TEST_P(DemoTest, CheckStatusOpensADeviceStatusDialogPerPhone) {
  OpenAndPlug();
  Choose(ID_ACTION_CHECK_STATUS);
  Start();
  ASSERT_TRUE(RunEventsUntil([&] { return StatusDialogs().size() == kPhones; }, kTaskWaitMs))
      << StatusDialogs().size() << " dialogs; " << Tty(0) << ": " << Information(0);
  std::set<std::string> titles;
  for (ZvDeviceStatusDlg* dialog : StatusDialogs()) titles.insert(ToUtf8(dialog->windowTitle()));
  EXPECT_EQ(titles, (std::set<std::string>{Tty(0), Tty(1), Tty(2), Tty(3)}));
  for (ZvDeviceStatusDlg* dialog : StatusDialogs()) QTest::mouseClick(Child<QPushButton>(*dialog, "ok"), Qt::LeftButton);
  ExpectEveryRowCompletes();
}

TEST_P(DemoTest, UpdateBatteryInfoWritesTheDateOnEveryPhone) {
  OpenAndPlug();
  ASSERT_TRUE(demo.Window().Menus().Entry(ID_ACTION_UPDATE_BATTERY_INFO)->isEnabled());
  Choose(ID_ACTION_UPDATE_BATTERY_INFO);
  BoxAnswerer confirm("y");
  QDate shown;
  WhenModal<UpdateBatteryInfoDlg>([&shown](UpdateBatteryInfoDlg* dialog) {
    shown = Child<QDateEdit>(*dialog, "date")->date();
    QTest::mouseClick(Child<QPushButton>(*dialog, "ok"), Qt::LeftButton);
  });
  Start();
  ExpectEveryRowCompletes();
  // The dialog opened on today, as the program's first does, and OK wrote today.
  EXPECT_EQ(shown, QDate::currentDate());
  const std::string record = "ZORVANE_MODIFY" + ToUtf8(QDate::currentDate().toString("yyyy-MM-dd"));
  for (int n = 0; n < kPhones; ++n)
    EXPECT_EQ(Socket(n).Phone().PartitionBytes("binfo").substr(0, record.size()), record) << Tty(n);
}

TEST_P(DemoTest, ChangeBoardBacksUpPhoneAAndRestoresItOnPhoneB) {
  OpenAndPlug();
  ASSERT_TRUE(demo.Window().Menus().Entry(ID_ACTION_CHANGE_BOARD)->isEnabled());
  DemoPhone& a = Socket(0).Phone();
  DemoPhone& b = Socket(1).Phone();
  a.WritePartition("binfo", TestContent(4096, 21, false));
  // Only the old board is plugged in for the backup, only the new one for the restore.
  for (int n = 1; n < kPhones; ++n) QTest::mouseClick(Socket(n).PlugButton(), Qt::LeftButton);
  Choose(ID_ACTION_CHANGE_BOARD);
  Start();
  ConfirmStageComplete("Backup Complete, click \"Stop\" and \"Start\" button to Restore");
  ExpectEveryRowCompletes({0});
  StopAndWaitForThePhones();
  EXPECT_EQ(ToUtf8(demo.Window().StageLabel()->text()), "(Restore)");

  QTest::mouseClick(Socket(0).PlugButton(), Qt::LeftButton);
  QTest::mouseClick(Socket(1).PlugButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForStatus(1, "Connected"));
  ASSERT_NE(b.PartitionBytes("binfo"), a.PartitionBytes("binfo"));
  Start();
  ConfirmStageComplete("Restore Complete ");
  ExpectEveryRowCompletes({1});
  EXPECT_EQ(b.PartitionBytes("binfo"), a.PartitionBytes("binfo"));
}

TEST_P(DemoTest, EveryFaultSwitchEndsItsRowInAnErrorAndASlowLinkStillCompletes) {
  OpenAndPlug([](DemoSocket& socket, int n) {
    socket.SlowLink()->setChecked(n == 0);
    socket.RefusesCommand()->setChecked(n == 1);
    socket.HangsUp()->setChecked(n == 2);
  });
  Choose(ID_ACTION_FLASH);
  Start();
  ExpectEveryRowCompletes({0, 3});
  for (int n : {1, 2}) {
    EXPECT_TRUE(RunEventsUntil([&] { return RowOf(Tty(n)) >= 0 && Failed(n); }, kTaskWaitMs))
        << Tty(n) << ": " << Information(n);
    EXPECT_NE(Information(n), "Task Complete") << Tty(n);
  }
}

// Stop in the middle of a Flash: the tool lets a MediaTek phone go with CMD:REBOOT, which
// the stand-in takes as a reboot, so the phone leaves and arrives again by itself; a Qualcomm
// phone gets no power command and keeps running its programmer until it is replugged.
TEST_P(DemoTest, StoppedMidFlashAMediaTekPhoneComesBackByItselfAQualcommOneIsReplugged) {
  OpenAndPlug([](DemoSocket& socket, int n) { socket.SlowLink()->setChecked(n == 0); });
  Choose(ID_ACTION_FLASH);
  Start();
  const int row = RowOf(Tty(0));
  ASSERT_TRUE(RunEventsUntil([&] {
    return List().index(row, COLUMN_PROGRESS).data(DeviceListModel::ProgressPositionRole).toInt() > 0;
  }, kTaskWaitMs));
  const int arrivals = Socket(0).Arrivals();
  QTest::mouseClick(demo.Window().StopButton(), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return demo.Window().StartButton()->isEnabled(); }, kTaskWaitMs));
  if (Qualcomm()) {
    EXPECT_FALSE(Socket(0).Phone().Left());
    for (int click = 0; click < 2; ++click) QTest::mouseClick(Socket(0).PlugButton(), Qt::LeftButton);
  }
  ASSERT_TRUE(RunEventsUntil([&] { return Socket(0).Plugged() && Socket(0).Arrivals() > arrivals; }));
  ASSERT_TRUE(WaitForStatus(0, "Connected"));
  Socket(0).Phone().WritePartition(BootPartition(), std::string(4096, 'x'));
  Start();
  ExpectEveryRowCompletes({0});
  EXPECT_EQ(Socket(0).Phone().PartitionBytes(BootPartition()), FlashedBoot());
}

TEST_P(DemoTest, ThePanelsSwitchClosesTheWindowForTheOtherFamily) {
  ASSERT_TRUE(demo.Open());
  QTest::mouseClick(demo.Window().findChild<QPushButton*>("switchFamily"), Qt::LeftButton);
  // Closing ends the rows' threads with the event loop running, then the window goes.
  EXPECT_TRUE(RunEventsUntil([&] { return !demo.Window().isVisible(); }, kTaskWaitMs));
  EXPECT_EQ(demo.SwitchRequested(), Qualcomm() ? DemoFamily::kMediaTek : DemoFamily::kQualcomm);
}

TEST_P(DemoTest, ItsDialogsCarryTheToolsIcon) {
  ASSERT_TRUE(demo.Open());
  QIcon icon;
  WhenModal<ZorvanePartitionListDlg>([&icon](ZorvanePartitionListDlg* dialog) {
    icon = dialog->windowIcon();
    dialog->reject();
  });
  Choose(ID_PARTITIONS_FLASH);
  ASSERT_FALSE(icon.isNull()) << "the partition dialog has no icon";
  EXPECT_EQ(icon.pixmap(32).toImage(), demo.Window().windowIcon().pixmap(32).toImage());
}

INSTANTIATE_TEST_SUITE_P(Families, DemoTest, testing::Values(DemoFamily::kQualcomm, DemoFamily::kMediaTek),
                         [](const testing::TestParamInfo<DemoFamily>& info) {
                           return info.param == DemoFamily::kQualcomm ? "Qualcomm" : "MediaTek";
                         });

// Sixteen phones: the window opens with a row of the list for each, and the panel scrolls
// down to its last socket and the family switch.
TEST(DemoOfSixteenPhones, ShowsEveryRowAndThePanelScrollsToItsSwitch) {
  constexpr int kMany = 16;
  Demo demo({.family = DemoFamily::kQualcomm, .phones = kMany, .returnDelayMs = 50, .pollMs = 10});
  ASSERT_TRUE(demo.Open());
  for (auto& socket : demo.Sockets()) QTest::mouseClick(socket->PlugButton(), Qt::LeftButton);
  QTableView& list = *demo.Window().DeviceList();
  ASSERT_TRUE(RunEventsUntil([&] { return list.model()->rowCount() == kMany; }, kTaskWaitMs));
  for (int row = 0; row < kMany; ++row)
    EXPECT_TRUE(list.viewport()->rect().contains(list.visualRect(list.model()->index(row, 0)))) << "row " << row;

  auto* panel = demo.Window().findChild<QScrollArea*>("panelScroll");
  ASSERT_NE(panel, nullptr);
  QPushButton* lastPlug = demo.Sockets().back()->PlugButton();
  QPushButton* familySwitch = demo.Window().findChild<QPushButton*>("switchFamily");
  EXPECT_GT(panel->verticalScrollBar()->maximum(), 0);
  for (QPushButton* button : {lastPlug, familySwitch}) {
    panel->ensureWidgetVisible(button);
    QApplication::processEvents();
    const QRect shown(button->mapTo(panel->viewport(), QPoint(0, 0)), button->size());
    EXPECT_TRUE(panel->viewport()->rect().contains(shown)) << ToUtf8(button->text());
  }
  for (auto& socket : demo.Sockets()) socket->Unplug();
}

}  // namespace
