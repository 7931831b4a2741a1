#pragma once
// The main window's dark look: the Fusion style, a dark palette for the window and its
// children, and the menu bar's colours for a title under the mouse, an open menu and a
// disabled title.
#include <QCheckBox>
#include <QMenu>
#include <QString>
#include <QWidget>

void ApplyDarkLook(QWidget& window);
// The style draws a check box's frame a shade darker than the window, which on the dark
// window is invisible: the box takes a window colour of its own that only the frame uses.
void ShowCheckBoxFrame(QCheckBox& box);
QString MenuBarStyleSheet();
// The style greys a disabled menu entry to about 1.9:1 on its light menu: the entries take
// a darker grey that still reads as disabled.
void ShowDisabledMenuEntries(QMenu& menu);
