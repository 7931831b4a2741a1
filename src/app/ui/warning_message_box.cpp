#include "app/ui/warning_message_box.h"

#include <QMessageBox>

#include "app/ui/qt_text.h"

bool WarningMessageBox::AskYesNo(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Warning, ToQString(caption), ToQString(text), QMessageBox::Yes | QMessageBox::No);
  box.exec();
  // Esc and closing the box count as No.
  return box.clickedButton() == box.button(QMessageBox::Yes);
}
