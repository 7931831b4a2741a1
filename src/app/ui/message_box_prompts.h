#pragma once
// The main window's questions and messages as message boxes.
#include <QWidget>

#include "app/main_prompts.h"

class MessageBoxPrompts : public MainPrompts {
 public:
  explicit MessageBoxPrompts(QWidget* window) : window_(window) {}
  // Yes/No with the warning icon, owned by no window.
  bool ConfirmUserdataWipe() override;
  // A warning box over the window, titled with the window's title.
  void ShowStartRefused(const std::string& text) override;

 private:
  QWidget* window_;
};
