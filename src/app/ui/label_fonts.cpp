/*
 * Builds the window's fonts. The label fonts come from a list of families with fallbacks. The
 * product-name font uses an embedded face, loaded once per resource. The list font is sized to fit
 * a fixed cell height and average character width.
 */
#include "app/ui/label_fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QStringList>

#include <algorithm>

QString LoadEmbeddedFont(const QString& resource) {
  // Failed loads are cached too, as an empty family, so a missing resource is tried only once.
  static QHash<QString, QString> loaded;
  auto found = loaded.constFind(resource);
  if (found != loaded.constEnd()) return *found;
  QString family;
  int id = QFontDatabase::addApplicationFont(resource);
  if (id >= 0) {
    QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) family = families.front();
  }
  loaded.insert(resource, family);
  return family;
}

QFont LabelFont(int points) {
  QFont font;
  font.setFamilies({"Malgun Gothic", "Noto Sans CJK KR", "DejaVu Sans", "Sans Serif"});
  font.setPointSize(points);
  font.setWeight(QFont::Normal);
  return font;
}

QFont ProductNameFont(const QString& resource) {
  QString family = LoadEmbeddedFont(resource);
  if (family.isEmpty()) return LabelFont(16);
  QFont font(family, 16);
  font.setWeight(QFont::Normal);
  return font;
}

QFont ListFont() {
  constexpr int kCellHeight = 16;
  constexpr int kAverageWidth = 12;
  QFont font;
  font.setFamilies({"MS Shell Dlg", "Tahoma", "DejaVu Sans", "Sans Serif"});
  font.setWeight(QFont::Normal);
  // The height is the cell's (ascent and descent), not the em's: the largest pixel size whose
  // cell is no taller.
  int pixels = kCellHeight;
  font.setPixelSize(pixels);
  while (pixels > 6 && QFontMetrics(font).height() > kCellHeight) font.setPixelSize(--pixels);
  const int average = QFontMetrics(font).averageCharWidth();
  // Stretch is a percentage: an average width of 8 pixels gives 100*12/8 = 150, widening the
  // characters toward 12 pixels.
  if (average > 0) font.setStretch(std::clamp(100 * kAverageWidth / average, 1, 4000));
  return font;
}
