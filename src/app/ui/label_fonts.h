#pragma once
// The fonts of the main window's labels and of the dialogs' lists. The labels ask for a Korean system face that a
// Linux desktop rarely has, so each font names fallbacks; the product name uses the
// seven-segment face embedded in the program, or the labels' face when it cannot load.
#include <QFont>
#include <QString>

inline constexpr const char* kSegmentFontResource = ":/fonts/segment.ttf";

// Adds the embedded face to the application (once per resource) and returns its family;
// empty when the resource is missing or is no font.
QString LoadEmbeddedFont(const QString& resource = kSegmentFontResource);

// "Malgun Gothic" at `points`, regular weight, with fallbacks.
QFont LabelFont(int points);
// The product name: the embedded face at 16 points, else LabelFont(16).
QFont ProductNameFont(const QString& resource = kSegmentFontResource);
// The font of the dialogs' lists (partitions, device status), as their description gives
// it: a character cell 16 pixels high and characters 12 pixels wide on average, regular
// weight, in the dialogs' face ("MS Shell Dlg", with fallbacks).
QFont ListFont();
