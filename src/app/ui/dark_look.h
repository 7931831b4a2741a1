#pragma once
// The main window's dark look: the Fusion style, a dark palette for the window and its
// children, and the menu bar's colours for a title under the mouse, an open menu and a
// disabled title.
#include <QCheckBox>
#include <QString>
#include <QWidget>

void ApplyDarkLook(QWidget& window);
// The style draws a check box's frame a shade darker than the window, which on the dark
// window is invisible: the box takes a window colour of its own that only the frame uses.
void ShowCheckBoxFrame(QCheckBox& box);
QString MenuBarStyleSheet();
