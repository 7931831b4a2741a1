/*
 * Shows the main window's two prompts as blocking message boxes: a userdata-wipe confirmation and
 * a refused-start warning.
 */
#include "app/ui/message_box_prompts.h"

#include <QMessageBox>

#include "app/ui/qt_text.h"

bool MessageBoxPrompts::ConfirmUserdataWipe() {
  QMessageBox box(QMessageBox::Warning, kUserdataWarningCaption, kUserdataWarningText, QMessageBox::Yes | QMessageBox::No);
  // Only Yes confirms; No or closing the box returns false.
  return box.exec() == QMessageBox::Yes;
}

void MessageBoxPrompts::ShowStartRefused(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, window_->windowTitle(), ToQString(text), QMessageBox::Ok, window_);
  box.exec();
}
