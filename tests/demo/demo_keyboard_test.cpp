// The demo's window at the keyboard: its panel docked below must not change where Tab goes
// in the tool's own window.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <string>
#include <vector>

#include "demo/demo.h"
#include "ui/ui_test_support.h"

namespace {

// What a person would call the widget that has the focus.
std::string Describe(const QWidget* widget) {
  if (widget == nullptr) return "nothing";
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return ToUtf8(button->text());
  return widget->metaObject()->className();
}

TEST(DemoKeyboard, TabGoesFromTheListThroughTheButtonsToBothControlCheckBoxes) {
  UiTestApp();
  Demo demo({.family = DemoFamily::kQualcomm, .phones = 2, .returnDelayMs = 50, .pollMs = 10});
  ASSERT_TRUE(demo.Open());
  MainWindow& window = demo.Window();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kUiWaitMs));
  window.DeviceList()->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(RunEventsUntil([&] { return QApplication::focusWidget() == window.DeviceList(); }));

  const std::vector<std::pair<QWidget*, std::string>> order = {
      {window.StartButton(), "Start"},
      {window.StopButton(), "Stop"},
      {window.ReadBackLogsButton(), "ReadBack Logs"},
      {window.FlashUserdataBox(), "Flash Userdata"},
      {window.RebootAfterCompleteBox(), "Reboot After Complete"},
  };
  for (const auto& [widget, name] : order) {
    QWidget* from = QApplication::focusWidget();
    ASSERT_NE(from, nullptr) << "nothing has the focus before " << name;
    QTest::keyClick(from, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), widget)
        << "Tab from " << Describe(from) << " went to " << Describe(QApplication::focusWidget()) << ", not " << name;
  }
}

}  // namespace
