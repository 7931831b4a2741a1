#pragma once
// What the dialog tests share: the application object (each test program's main), a
// person who answers the modal message boxes by clicking, and bounded waits for a modal
// dialog to appear. Nothing here can hang a test: every wait gives up with a failure and
// closes what it was waiting for.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/qt_text.h"

inline constexpr int kModalPatienceMs = 5000;

// Answers every modal message box that appears, by clicking Yes or No as the script of 'y'
// and 'n' says (No past its end), and keeps the caption and text of each.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::string answers = "") : answers_(std::move(answers)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }
  std::vector<std::string> captions;
  std::vector<std::string> texts;

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    captions.push_back(ToUtf8(box->windowTitle()));
    texts.push_back(ToUtf8(box->text()));
    const bool yes = next_ < answers_.size() && answers_[next_] == 'y';
    ++next_;
    QTest::mouseClick(box->button(yes ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
  }

  std::string answers_;
  size_t next_ = 0;
  QTimer timer_;
};

// Runs `act` on the first modal dialog of type T once it is shown (a person at the
// keyboard). After kModalPatienceMs without one it fails the test and rejects whatever
// modal dialog is open, so that the exec() that waits for it returns.
template <typename T>
void WhenModal(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kModalPatienceMs);
  QObject::connect(timer, &QTimer::timeout, [timer, deadline, act] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (dialog != nullptr && dialog->isVisible()) {
      timer->stop();
      timer->deleteLater();
      act(dialog);
      return;
    }
    if (std::chrono::steady_clock::now() < deadline) return;
    timer->stop();
    timer->deleteLater();
    ADD_FAILURE() << "no modal dialog of the expected type appeared";
    if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) other->reject();
  });
  timer->start(5);
}

// Shows a dialog without a modal loop and waits, boundedly, until it is exposed and active
// (keyboard shortcuts go to the active window only).
inline void ShowAndWait(QWidget& widget) {
  widget.show();
  widget.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
  EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
}

// A child widget of `parent` by object name, failing the test when there is none.
template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

int main(int argc, char** argv) {
  // Headless also where CTest lists the tests without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
