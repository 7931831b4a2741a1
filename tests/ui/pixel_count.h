#pragma once
// Counting what a person would see in a grabbed image: pixels of a colour, exactly or
// within a tolerance for blended text edges.
#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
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

// The smallest rectangle around the pixels of `area` that differ from `background` by more
// than `tolerance` (the ink of the text drawn there); null when there are none.
inline QRect InkBounds(const QImage& image, QRect area, QColor background, int tolerance = 60) {
  QRect ink;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x)
      if (!NearColour(image.pixelColor(x, y), background, tolerance)) ink |= QRect(x, y, 1, 1);
  }
  return ink;
}

// WCAG's relative luminance and contrast ratio.
inline double RelativeLuminance(QColor c) {
  const auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

inline double ContrastRatio(QColor a, QColor b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How far the text in `area` stands out from `background`: the contrast of its strongest
// pixel (the core of a stroke, which anti-aliasing leaves at the text's own colour).
inline double TextContrast(const QImage& image, QRect area, QColor background) {
  double strongest = 1.0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x)
      strongest = std::max(strongest, ContrastRatio(image.pixelColor(x, y), background));
  }
  return strongest;
}
