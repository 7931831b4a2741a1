/*
 * Gives the main window its dark look. ApplyDarkLook sets the Fusion style for the whole
 * application and puts a palette built from DarkColours() on the window, which its children
 * inherit. The menu bar takes its colours from a style sheet string instead. Two helpers then
 * adjust single widgets' palettes: a menu's disabled text, and a check box's Window colour.
 */
#include "app/ui/dark_look.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "app/ui/dark_colours.h"

namespace {

// Starts from the given palette, so any role not set here keeps the style's value. The background
// roles are set for the Disabled group too, so a disabled widget keeps the dark background.
QPalette DarkPalette(QPalette palette) {
  const DarkColourSet& c = DarkColours();
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase}) {
    palette.setColor(role, c.background);
    palette.setColor(QPalette::Disabled, role, c.background);
  }
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, c.labelText);
  }
  // Dimmer than white, yet readable on the dark background (about 4.5:1).
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, c.disabledControlText);
  // Disabled text and window text take the frame colour; only button text uses the dimmer
  // disabled-control colour set above.
  palette.setColor(QPalette::Disabled, QPalette::Text, c.frame);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, c.frame);
  palette.setColor(QPalette::Highlight, c.productName);
  palette.setColor(QPalette::HighlightedText, c.labelText);
  return palette;
}

}  // namespace

QString MenuBarStyleSheet() {
  const DarkColourSet& c = DarkColours();
  // :pressed (the menu is open) comes after :selected (under the mouse), so it wins.
  return QString(
             "QMenuBar { background-color: %1; color: %2; }"
             "QMenuBar::item { background-color: %1; color: %2; padding: 3px 8px; }"
             "QMenuBar::item:selected { background-color: %3; color: %4; }"
             "QMenuBar::item:pressed { background-color: %5; color: %6; }"
             "QMenuBar::item:disabled { color: %7; }")
      .arg(c.background.name(), c.labelText.name(), c.menuHotBackground.name(), c.menuHotText.name(),
           c.menuOpenBackground.name(), c.menuOpenText.name(), c.menuDisabledText.name());
}

void ShowDisabledMenuEntries(QMenu& menu) {
  QPalette palette = menu.palette();
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, DarkColours().menuEntryDisabledText);
  menu.setPalette(palette);
}

void ShowCheckBoxFrame(QCheckBox& box) {
  QPalette palette = box.palette();
  palette.setColor(QPalette::Window, DarkColours().frame);
  box.setPalette(palette);
}

void ApplyDarkLook(QWidget& window) {
  // create() returns null when the style is not available, and the current style is then kept.
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  window.setPalette(DarkPalette(window.palette()));
  // Without this, the window would not fill itself with its palette's Window colour behind its
  // children.
  window.setAutoFillBackground(true);
}
