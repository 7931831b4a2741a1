#pragma once
// One QApplication for a Qt test program (on the offscreen platform set by CTest).
#include <QApplication>

inline QApplication& QtTestApp() {
  static int argc = 1;
  static char name[] = "ui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Fontconfig keeps some of its caches until the process ends; that is not ours to free.
extern "C" __attribute__((used, weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
