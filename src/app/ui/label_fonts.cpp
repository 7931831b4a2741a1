#include "app/ui/label_fonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QStringList>

QString LoadEmbeddedFont(const QString& resource) {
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
