#include "app/ui/about_box.h"

#include <QMessageBox>

void ShowAboutBox(QWidget* parent) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("About"), QStringLiteral("ZorvaneFlashTool Version 1"),
                  QMessageBox::Ok, parent);
  box.exec();
}
