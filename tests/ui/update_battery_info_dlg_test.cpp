// The battery date dialog through a person's clicks and keys: it opens on today, then on
// the date confirmed last; the confirmation box shows the date, Yes stores and logs it (and
// a simulated phone's battery record then carries it), No keeps the dialog open, Cancel
// cancels the run; it opens only while no run is going and offers only dates the record
// can hold.
#include <QDateEdit>

#include <cstdlib>
#include <ctime>

#include "app/ui/update_battery_info_dlg.h"
#include "app/ui/warning_message_box.h"
#include "config/config_provider.h"
#include "package/binfo.h"
#include "qualcomm/qcom_device_flasher.h"
#include "support/global_log_capture.h"
#include "support/qcom_session_fixture.h"
#include "support/scoped_env.h"
#include "support/session_config.h"
#include "ui/dialog_test_support.h"

namespace {

constexpr const char* kCaption = "Please Check the New Battery Information";

std::string ConfirmationText(const std::string& shown) {
  std::string dashes;
  for (int i = 0; i < 18; ++i) dashes += "\u2014";
  return "New Battery Information\n" + dashes + "\n\nBattery ManuFacture Date: " + shown;
}

WallClock FixedClock(QDate today) {
  return [today] { return UpdateBatteryInfoDlg::LocalNoon(today); };
}

QDateEdit* Picker(QWidget& dialog) { return Child<QDateEdit>(dialog, "date"); }

// Tabs to the picker as a person would, which selects its year.
QDateEdit* FocusPicker(UpdateBatteryInfoDlg* dialog) {
  dialog->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
  Child<QPushButton>(*dialog, "ok")->setFocus(Qt::OtherFocusReason);
  QDateEdit* picker = Picker(*dialog);
  picker->setFocus(Qt::TabFocusReason);
  return picker;
}

// Types a date as yyyymmdd into the picker and clicks OK.
void TypeDateAndConfirm(UpdateBatteryInfoDlg* dialog, const char* digits) {
  QTest::keyClicks(FocusPicker(dialog), digits);
  QTest::mouseClick(Child<QPushButton>(*dialog, "ok"), Qt::LeftButton);
}

TEST(UpdateBatteryInfoDlg, AChosenDateIsConfirmedStoredLoggedAndWrittenToThePhone) {
  QcomSessionEnvironment env;
  GlobalConfig.mBatteryManufactureDate.clear();  // no date chosen yet in this process
  StandardFirmware().WriteVendorFolder(env.dir.Path() / "fw");
  ASSERT_TRUE(env.LoadVendorFolder(env.dir.Path() / "fw"));
  WarningMessageBox box;
  BatteryInfoDateChooser chooser(GlobalConfig, box, [] { return true; }, FixedClock(QDate(2024, 3, 1)));
  GlobalLogCapture capture;

  BoxAnswerer person("y");
  WhenModal<UpdateBatteryInfoDlg>([](UpdateBatteryInfoDlg* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Update Battery Information");
    EXPECT_EQ(Picker(*dialog)->date(), QDate(2024, 3, 1)) << "opens on today";
    TypeDateAndConfirm(dialog, "20240305");
  });
  ASSERT_TRUE(chooser.ChooseBatteryDate());
  EXPECT_EQ(person.captions, std::vector<std::string>{kCaption});
  EXPECT_EQ(person.texts, std::vector<std::string>{ConfirmationText("2024/3/5")});
  EXPECT_EQ(GlobalConfig.mBatteryManufactureDate, "2024-03-05");
  EXPECT_EQ(GlobalConfig.mBatteryManufactureTime, UpdateBatteryInfoDlg::LocalNoon(QDate(2024, 3, 5)));

  // The next opening starts from the confirmed date; Cancel keeps it and cancels the run.
  WhenModal<UpdateBatteryInfoDlg>([](UpdateBatteryInfoDlg* dialog) {
    EXPECT_EQ(Picker(*dialog)->date(), QDate(2024, 3, 5));
    QTest::mouseClick(Child<QPushButton>(*dialog, "cancel"), Qt::LeftButton);
  });
  EXPECT_FALSE(chooser.ChooseBatteryDate());
  EXPECT_EQ(GlobalConfig.mBatteryManufactureDate, "2024-03-05");
  // The cancellation is the caller's to log (the Start button's), once.
  const std::string logged = capture.StopAndRead();
  ExpectLinesInOrder(logged, {"User Set Battery Manufacture Date: 2024-03-05\n"});
  EXPECT_EQ(logged.find("Cancelled"), std::string::npos) << logged;

  GlobalConfig.mTaskType = TASK_TYPE_UPDATE_BATTERY_INFO;
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB2");
  RowRecorder row;
  QcomDeviceFlasher flasher(0, &row);
  ASSERT_TRUE(flasher.PrepareRun(phone.Device(), SessionPlan(), SessionShared()));
  ASSERT_EQ(flasher.StartFlashQcomDevice(), QCOM_SUCCESS);
  EXPECT_EQ(phone.LunBytes(0, 41 * kSimSectorSize, 24), "ZORVANE_MODIFY2024-03-05");
}

TEST(UpdateBatteryInfoDlg, NoKeepsTheDialogOpenAndStoresNothing) {
  ConfigProvider config;
  BoxAnswerer person("n");
  WarningMessageBox box;
  UpdateBatteryInfoDlg dialog(config, box, FixedClock(QDate(2024, 3, 1)));
  ShowAndWait(dialog);
  TypeDateAndConfirm(&dialog, "20240305");
  EXPECT_EQ(person.texts, std::vector<std::string>{ConfirmationText("2024/3/5")});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.Confirmed());
  EXPECT_EQ(config.mBatteryManufactureDate, "");
}

TEST(UpdateBatteryInfoDlg, OnlyDatesTheRecordCanHoldCanBeConfirmed) {
  struct Case {
    const char* zone;
    QDate earliest;
  };
  // POSIX zones: "XYZ-14" is fourteen hours east of UTC, where noon of 1 January 1970 lies
  // before the epoch; "XYZ+12" twelve hours west, where noon of 31 December 1969 is the
  // epoch itself.
  const Case cases[] = {{"UTC0", QDate(1970, 1, 1)}, {"XYZ-14", QDate(1970, 1, 2)}, {"XYZ+12", QDate(1969, 12, 31)}};
  for (const Case& c : cases) {
    ScopedEnv zone("TZ", std::string(c.zone));
    ConfigProvider config;
    BoxAnswerer person("y");
    WarningMessageBox box;
    UpdateBatteryInfoDlg dialog(config, box, FixedClock(QDate(2024, 3, 1)));
    ShowAndWait(dialog);
    EXPECT_EQ(Picker(dialog)->minimumDate(), c.earliest) << c.zone;
    QDateEdit* picker = Picker(dialog);
    picker->setDate(QDate(1969, 12, 30));  // before the epoch everywhere: held at the first day
    EXPECT_EQ(picker->date(), c.earliest) << c.zone;
    QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
    EXPECT_TRUE(dialog.Confirmed()) << c.zone;
    EXPECT_TRUE(IsValidDate(config.mBatteryManufactureDate)) << c.zone << ": " << config.mBatteryManufactureDate;
    EXPECT_EQ(config.mBatteryManufactureDate, c.earliest.toString(Qt::ISODate).toStdString()) << c.zone;
  }
}

TEST(UpdateBatteryInfoDlg, WhileARunIsGoingTheDialogDoesNotOpen) {
  ConfigProvider config;
  WarningMessageBox box;
  BatteryInfoDateChooser chooser(config, box, [] { return false; }, FixedClock(QDate(2024, 3, 1)));
  int opened = 0;
  QTimer watcher;  // a dialog that opened anyway is counted and closed, so nothing hangs
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<UpdateBatteryInfoDlg*>(QApplication::activeModalWidget())) {
      ++opened;
      dialog->reject();
    }
  });
  watcher.start(5);
  EXPECT_FALSE(chooser.ChooseBatteryDate());
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(config.mBatteryManufactureDate, "");
}

}  // namespace
