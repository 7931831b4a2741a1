#pragma once
// Counting what a person would see in a grabbed image: pixels of a colour, exactly or
// within a tolerance for blended text edges.
#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

inline bool NearColour(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels within `tolerance` of `colour` in `area` (the whole image when null).
inline int CountPixels(const QImage& image, QColor colour, QRect area = {}, int tolerance = 0) {
  if (area.isNull()) area = image.rect();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) n += NearColour(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
  }
  return n;
}
