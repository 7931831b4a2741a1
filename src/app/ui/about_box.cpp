/*
 * Shows a modal About box with the tool's name, its icon at 48 pixels and an OK button, returning
 * once dismissed.
 */
#include "app/ui/about_box.h"

#include <QMessageBox>

#include "app/ui/tool_icon.h"

void ShowAboutBox(QWidget* parent) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("About"), QStringLiteral("ZorvaneFlashTool Version 1"),
                  QMessageBox::Ok, parent);
  box.setIconPixmap(ToolIcon().pixmap(48, 48));
  box.setWindowIcon(ToolIcon());
  box.exec();
}
