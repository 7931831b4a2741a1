#pragma once
// The main window's dark look: the Fusion style, a dark palette for the window and its
// children, and the menu bar's colours for a title under the mouse, an open menu and a
// disabled title.
#include <QString>
#include <QWidget>

void ApplyDarkLook(QWidget& window);
QString MenuBarStyleSheet();
