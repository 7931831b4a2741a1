#pragma once
// A Yes/No question with a warning icon and no owner window. The dialogs ask through this
// so that their logic runs without widgets and tests can script the answers.
#include <string>

class WarningBox {
 public:
  virtual ~WarningBox() = default;
  // True when the user answered Yes.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
};
