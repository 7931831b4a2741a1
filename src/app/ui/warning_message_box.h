#pragma once
// The dialogs' Yes/No questions as Qt message boxes: warning icon, no owner window.
#include "app/warning_box.h"

class WarningMessageBox : public WarningBox {
 public:
  bool AskYesNo(const std::string& caption, const std::string& text) override;
};
