// The device-status dialog: numbered rows of the device information under the port's
// title, one answer per dialog however it ends, and, after a Check Status of two simulated
// phones, two dialogs open at once whose rows are the rows of each phone's report file
// while the window goes on working.
#include <QTableWidget>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "app/device_manager.h"
#include "app/qcom_device_engine.h"
#include "app/ui/ui_post.h"
#include "app/ui/zv_device_status_dlg.h"
#include "core/base/console.h"
#include "support/qcom_session_fixture.h"
#include "support/recording_ui.h"
#include "support/status_record.h"
#include "ui/dialog_test_support.h"
#include "ui/list_font_check.h"
#include "ui/status_dialog_rows.h"

namespace fs = std::filesystem;

namespace {

using Rows = StatusRows;

// The info whose GetAttributes gives exactly two rows, as asserted below.
ZvReserveInfoLib UnlockedRowPhone() {
  ZvReserveInfoLib info;
  info.EverUnlocked = true;
  return info;
}

TEST(ZvDeviceStatusDlg, ShowsNumberedRowsUnderThePortName) {
  bool answered = false;
  // Made on the heap because the test deletes it itself. The callback records that an answer came.
  auto* dialog = new ZvDeviceStatusDlg("ttyUSB3", UnlockedRowPhone(), [&](bool) { answered = true; });
  ShowAndWait(*dialog);
  // Not modal, so several status dialogs can be open at once, as in the Check Status test.
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->windowTitle(), "ttyUSB3");
  QTableWidget& table = *Child<QTableWidget>(*dialog, "status");
  EXPECT_EQ(table.horizontalHeaderItem(0)->text(), "no.");
  EXPECT_EQ(table.horizontalHeaderItem(1)->text(), "name");
  EXPECT_EQ(table.horizontalHeaderItem(2)->text(), "value");
  std::vector<std::string> names, values;
  UnlockedRowPhone().GetAttributes(names, values);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(StatusDialogRows(*dialog), (Rows{{"1", names[0], values[0]}, {"2", names[1], values[1]}}));
  delete dialog;
  // Deleting a dialog that was never answered still calls its callback.
  EXPECT_TRUE(answered);
}

TEST(ZvDeviceStatusDlg, TheListsFontIsSixteenPixelsHighAndTwelveWide) {
  auto* dialog = new ZvDeviceStatusDlg("ttyUSB3", UnlockedRowPhone(), [](bool) {});
  ShowAndWait(*dialog);
  QTableWidget& table = *Child<QTableWidget>(*dialog, "status");
  ExpectDialogListFont(table, table.model()->index(0, 1));
  delete dialog;
}

TEST(ZvDeviceStatusDlg, EachDialogAnswersOnceHoweverItEnds) {
  struct Case {
    const char* name;
    std::function<void(ZvDeviceStatusDlg*)> end;
    bool ok;
  };
  const Case cases[] = {
      {"OK", [](ZvDeviceStatusDlg* d) { QTest::mouseClick(Child<QPushButton>(*d, "ok"), Qt::LeftButton); }, true},
      {"Return", [](ZvDeviceStatusDlg* d) { QTest::keyClick(d, Qt::Key_Return); }, true},
      {"Cancel", [](ZvDeviceStatusDlg* d) { QTest::mouseClick(Child<QPushButton>(*d, "cancel"), Qt::LeftButton); }, false},
      {"Esc", [](ZvDeviceStatusDlg* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
      {"close", [](ZvDeviceStatusDlg* d) { d->close(); }, false},
      {"destroyed, as when the window closes", [](ZvDeviceStatusDlg* d) { delete d; }, false},
  };
  for (const Case& c : cases) {
    std::vector<bool> answers;
    // The QPointer becomes null when the dialog is deleted, which is what the wait below checks.
    // Every way out must delete the dialog.
    QPointer<ZvDeviceStatusDlg> dialog = new ZvDeviceStatusDlg("ttyUSB0", ZvReserveInfoLib(), [&](bool ok) { answers.push_back(ok); });
    ShowAndWait(*dialog);
    c.end(dialog);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, kModalPatienceMs)) << c.name << ": not deleted";
    // Exactly one answer each time: true only for OK and Return, and false for every other way
    // out, destruction included.
    EXPECT_EQ(answers, std::vector<bool>{c.ok}) << c.name;
  }
}

// The workers' prompter as the window provides it: the dialog is made and shown on the
// interface thread, the worker waits for its answer.
class InterfaceThreadPrompter : public RecordingPrompter {
 public:
  // Called on a worker thread. The dialog is built and shown through post_ on the interface
  // thread, and the worker blocks on the future. The promise is shared so it outlives this call if
  // the wait times out. On a timeout this returns false and records nothing.
  bool ShowDeviceStatus(const std::string& title, const ZvReserveInfoLib& info) override {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> answered = answer->get_future();
    post_.Post([title, info, answer] {
      (new ZvDeviceStatusDlg(title, info, [answer](bool ok) { answer->set_value(ok); }))->show();
    });
    if (answered.wait_for(kTestPatience) != std::future_status::ready) return false;
    const bool ok = answered.get();
    // Two workers can record answers at the same time.
    std::lock_guard<std::mutex> guard(lock_);
    answers[title] = ok;
    return ok;
  }
  // A copy taken under the lock, so callers never read the map while a worker writes to it.
  std::map<std::string, bool> Answers() {
    std::lock_guard<std::mutex> guard(lock_);
    return answers;
  }

 private:
  UiPost post_;  // made on the interface thread
  std::mutex lock_;
  std::map<std::string, bool> answers;
};

// The visible top-level status dialogs only. Closed ones that are not yet deleted are not counted.
std::vector<ZvDeviceStatusDlg*> OpenStatusDialogs() {
  std::vector<ZvDeviceStatusDlg*> open;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<ZvDeviceStatusDlg*>(widget);
    if (dialog != nullptr && dialog->isVisible()) open.push_back(dialog);
  }
  return open;
}

TEST(ZvDeviceStatusDlg, ACheckStatusOfTwoPhonesOpensTwoDialogsShowingEachReport) {
  ScopedConsoleCapture console;
  QcomSessionEnvironment env;
  GlobalTiming().stopPollMs = 1;
  // Two phones with different status records, so their report files differ (checked at 665).
  const auto phones = CheckStatusPhones(env, {StatusRecord(0, 0x00), StatusRecord(1, 0x20)});

  RowModel list;
  InterfaceThreadPrompter prompter;
  RecordingWindow window;
  FakeTaskSession session(TASK_TYPE_CHECK_STATUS);
  DeviceManager manager(DeviceManagerServices{list, session, prompter, window, MakeQcomDeviceEngine});
  for (int i = 0; i < 2; ++i) {
    DeviceRecord device = phones[i]->Device();
    // Each phone gets its own USB location.
    device.locationInformation = "1-" + std::to_string(i + 1);
    manager.AddDevice(device);
  }
  ASSERT_TRUE(manager.Start());
  // Both dialogs open at once means both workers are blocked in ShowDeviceStatus together.
  ASSERT_TRUE(QTest::qWaitFor([] { return OpenStatusDialogs().size() == 2; }, 20000));

  // The window keeps working while both wait for their answers.
  QPushButton windowButton("Stop");
  // A click on another widget is handled while both dialogs wait, and both stay open.
  int clicks = 0;
  QObject::connect(&windowButton, &QPushButton::clicked, [&] { ++clicks; });
  ShowAndWait(windowButton);
  QTest::mouseClick(&windowButton, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(OpenStatusDialogs().size(), 2u);

  for (ZvDeviceStatusDlg* dialog : OpenStatusDialogs()) {
    const std::string port = ToUtf8(dialog->windowTitle());
    const Rows shown = StatusDialogRows(*dialog);
    EXPECT_EQ(shown, StatusReportRows(port)) << port;
    EXPECT_EQ(shown.size(), 2u) << port;
    // ttyUSB0 is answered with OK and the other phone with Cancel, which gives the map expected at
    // 668.
    QTest::mouseClick(Child<QPushButton>(*dialog, port == "ttyUSB0" ? "ok" : "cancel"), Qt::LeftButton);
  }
  EXPECT_NE(StatusReportRows("ttyUSB0"), StatusReportRows("ttyUSB1"));
  // The tasks end only after their prompts have been answered.
  ASSERT_TRUE(window.WaitForTasksEnded(2));
  EXPECT_TRUE(QTest::qWaitFor([&] { return prompter.Answers().size() == 2; }, 20000));
  EXPECT_EQ(prompter.Answers(), (std::map<std::string, bool>{{"ttyUSB0", true}, {"ttyUSB1", false}}));
  ASSERT_TRUE(manager.Stop());
  ASSERT_TRUE(window.WaitForStopsFinished(1));
}

}  // namespace
