#pragma once
// The dialogs that workers ask for (a row's device status, the stage-complete box), shown
// on the interface thread as modeless windows: the interface keeps running, each prompt
// gets exactly one answer, and closing the window answers every open prompt "not OK".
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/ui/ui_thread_call.h"
#include "app/ui_prompter.h"

class Prompter : public UiPrompter {
 public:
  Prompter(QWidget* parent, UiThreadCall& call);

  bool ShowDeviceStatus(const std::string& title, const ZvReserveInfoLib& info) override;
  void ShowStageComplete(const std::string& text) override;

  // Interface thread: every open prompt is answered "not OK" and closed, and later prompts
  // are answered so at once.
  void CancelAll();
  // Interface thread: the prompts on screen now.
  std::vector<QDialog*> OpenPrompts() const;

 private:
  // The one answer of a prompt: true for OK.
  using Answer = std::function<void(bool ok)>;
  // Shows the dialog `make` builds, handing it the answer to give once, and waits for that
  // answer; false when cancelled.
  bool Ask(std::function<QDialog*(Answer)> make);
  // Places a prompt shown while `earlier` others are open: centred over the window, moved
  // one step below and right for each of them.
  void Cascade(QDialog& dialog, int earlier) const;

  QWidget* parent_;
  UiThreadCall& call_;
  std::vector<QPointer<QDialog>> open_;  // interface thread only
};
