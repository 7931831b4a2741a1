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
  // Builds the device-status dialog of one row (the dialogs module supplies the real one).
  using StatusDialogFactory =
      std::function<QDialog*(QWidget* parent, const QString& title, const ZvReserveInfoLib& info)>;

  Prompter(QWidget* parent, UiThreadCall& call, StatusDialogFactory makeStatusDialog = {});

  bool ShowDeviceStatus(const std::string& title, const ZvReserveInfoLib& info) override;
  void ShowStageComplete(const std::string& text) override;

  // Interface thread: every open prompt is answered "not OK" and closed, and later prompts
  // are answered so at once.
  void CancelAll();
  // Interface thread: the prompts on screen now.
  std::vector<QDialog*> OpenPrompts() const;

 private:
  // Shows the dialog `make` builds and waits for its answer; false when cancelled.
  bool Ask(std::function<QDialog*()> make);

  QWidget* parent_;
  UiThreadCall& call_;
  StatusDialogFactory makeStatusDialog_;
  std::vector<QPointer<QDialog>> open_;  // interface thread only
};
