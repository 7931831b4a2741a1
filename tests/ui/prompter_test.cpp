// Dialogs that workers ask for: shown without blocking the interface, one answer each, and
// every open or later one answered "not OK" once the window closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>

#include <future>

#include "app/ui/prompter.h"
#include "app/ui/ui_post.h"
#include "ui/ui_test_support.h"

namespace {

// The worker asks from an std::async thread while this thread runs the event loop, so the dialog
// can appear; the non-modal check shows it does not block the interface.
TEST(Prompter, AWorkersDialogIsAnsweredByTheUserWhileTheInterfaceRuns) {
  UiTestApp();
  QWidget window;
  UiThreadCall call(&window);
  Prompter prompter(&window, call);
  auto answer = std::async(std::launch::async, [&] { return prompter.ShowDeviceStatus("ttyUSB3", {}); });
  ASSERT_TRUE(RunEventsUntil([&] { return prompter.OpenPrompts().size() == 1; }));
  QDialog* dialog = prompter.OpenPrompts().front();
  EXPECT_EQ(dialog->windowTitle(), "ttyUSB3");
  EXPECT_FALSE(dialog->isModal());
  dialog->accept();
  // Polled with a zero wait so the event loop keeps running until the worker holds its answer.
  ASSERT_TRUE(RunEventsUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(answer.get());
}

TEST(Prompter, ClosingAnswersEveryOpenAndEveryLaterPromptNotOk) {
  UiTestApp();
  QWidget window;
  UiThreadCall call(&window);
  Prompter prompter(&window, call);
  auto first = std::async(std::launch::async, [&] { return prompter.ShowDeviceStatus("ttyUSB0", {}); });
  auto second = std::async(std::launch::async, [&] {
    prompter.ShowStageComplete("Backup Complete");
    return true;
  });
  ASSERT_TRUE(RunEventsUntil([&] { return prompter.OpenPrompts().size() == 2; }));
  // Both prompts are open here; the status prompt's worker gets false, while the stage-complete
  // worker, which returns nothing, only has to be released.
  prompter.CancelAll();
  EXPECT_FALSE(first.get());
  EXPECT_TRUE(second.get());
  // Asked on this thread itself, so the call can return only because prompts after CancelAll are
  // answered without showing anything.
  EXPECT_FALSE(prompter.ShowDeviceStatus("ttyUSB1", {})) << "a prompt after closing is answered at once";
  EXPECT_TRUE(RunEventsUntil([&] { return prompter.OpenPrompts().empty(); }));
}

// Closes the prompter the moment the interface thread comes to the work a worker queued:
// the request was made before closing and reaches the interface thread only after it.
class CloseWhenQueuedWorkArrives : public QObject {
 public:
  CloseWhenQueuedWorkArrives(QObject* queue, Prompter& prompter) : prompter_(prompter) {
    queue->installEventFilter(this);
  }
  bool closed = false;

 protected:
  // A queued call reaches its receiver as a MetaCall event, so the first one closes the prompter
  // before the work it carries runs; returning false lets that work still be delivered.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MetaCall && !closed) {
      prompter_.CancelAll();
      closed = true;
    }
    return false;
  }

 private:
  Prompter& prompter_;
};

bool AnyDialogShown() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(widget) && widget->isVisible()) return true;
  return false;
}

TEST(Prompter, AWorkersRequestQueuedJustBeforeClosingOpensNoDialog) {
  UiTestApp();
  QWidget window;
  UiThreadCall call(&window);
  Prompter prompter(&window, call);
  // The filter goes on the UiPost found among the window's children, which the prompter's requests
  // pass through.
  CloseWhenQueuedWorkArrives closing(window.findChild<UiPost*>(), prompter);
  auto answer = std::async(std::launch::async, [&] { return prompter.ShowDeviceStatus("ttyUSB3", {}); });
  ASSERT_TRUE(RunEventsUntil([&] { return closing.closed; }));
  EXPECT_FALSE(answer.get());
  // One more pass lets anything the late work did reach the screen before the checks.
  QApplication::processEvents();
  EXPECT_TRUE(prompter.OpenPrompts().empty());
  EXPECT_FALSE(AnyDialogShown()) << "a dialog opened while the window closes";
}

}  // namespace
