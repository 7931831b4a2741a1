#include "app/ui/tool_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

// Rendered once per size a desktop commonly asks for, so that no icon engine plugin is
// needed at run time.
QIcon RenderedIcon(const QString& resource) {
  QSvgRenderer renderer(resource);
  QIcon icon;
  if (!renderer.isValid()) return icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

QIcon ToolIcon() {
  static const QIcon icon = RenderedIcon(QStringLiteral(":/icons/zvflashtool.svg"));
  return icon;
}

QIcon BatteryIcon() {
  static const QIcon icon = RenderedIcon(QStringLiteral(":/icons/battery.svg"));
  return icon;
}
