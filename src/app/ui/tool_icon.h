#pragma once
// The tool's own icons, drawn as SVG in res/icons and embedded at build time: the window's
// (also the About box's and the application's) and the battery date dialog's.
#include <QIcon>

QIcon ToolIcon();
QIcon BatteryIcon();
