#pragma once
// What the window tests share: one QApplication for the test program (offscreen under
// CTest), bounded waits that keep the event loop running, and what a person sees in a
// list cell.
#include <QApplication>
#include <QTest>

#include <functional>
#include <string>

#include "app/ui/qt_text.h"

inline QApplication& UiTestApp() {
  static int argc = 1;
  static char name[] = "ui_test";
  static char* argv[] = {name, nullptr};
  // A test program with its own main has made one already.
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  // Never destroyed: Qt's own objects must not outlive it at exit.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

inline constexpr int kUiWaitMs = 10000;

// Runs the event loop until `done` holds; false after kUiWaitMs.
inline bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs = kUiWaitMs) {
  return QTest::qWaitFor(done, timeoutMs);
}

inline std::string CellText(const QAbstractItemModel& model, int row, int column) {
  return ToUtf8(model.index(row, column).data().toString());
}

// Fontconfig keeps its caches until the process ends; that is not the window's leak.
extern "C" __attribute__((used)) inline const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
