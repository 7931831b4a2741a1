#pragma once
// The window's colours. The tool's tables give them as 0x00BBGGRR values; they are turned
// into QColor here, once, and every widget takes them from DarkColours().
#include <QColor>

#include <cstdint>

inline QColor FromBgr(uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

struct DarkColourSet {
  QColor background;         // window, menu bar, labels
  QColor frame;              // borders and the group box frame
  QColor labelText;
  QColor productName;
  QColor menuHotBackground;  // a menu title under the mouse
  QColor menuHotText;
  QColor menuOpenBackground;  // a menu title whose menu is open
  QColor menuOpenText;
  QColor menuDisabledText;
  QColor disabledControlText;  // a disabled button's text
  // A disabled entry of a drop-down menu: readable (at least 3:1) on the light menus and on
  // the dark window alike, and far dimmer than the enabled entries.
  QColor menuEntryDisabledText;
};

const DarkColourSet& DarkColours();
