#include "app/ui/text_progress_painter.h"

#include <QFontMetrics>
#include <QRegion>

#include "app/ui/dark_colours.h"
#include "app/ui/qt_text.h"

namespace {

const QColor kEdgeColour = FromBgr(0xA0A0A0);

// The text's rectangle: 2 pixels from the left, 3 from the right, or centred; always
// centred vertically.
QRect TextRect(const QRect& area, const QSize& size, int32_t align) {
  int x = area.left() + (area.width() - size.width()) / 2;
  if (align == TEXT_ALIGN_LEFT) x = area.left() + 2;
  if (align == TEXT_ALIGN_RIGHT) x = area.right() + 1 - 3 - size.width();
  int y = area.top() + (area.height() - size.height()) / 2;
  return QRect(QPoint(x, y), size);
}

}  // namespace

void PaintTextProgress(QPainter& painter, const QRect& rect, const TextProgressModel& bar, const QString& windowText) {
  if (bar.EmptyRange() || rect.isEmpty()) return;
  painter.save();
  painter.setPen(kEdgeColour);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  QRect area = rect.adjusted(1, 1, -1, -1);

  ProgressSpan span = bar.Layout(area.width());
  QRect before(area.left(), area.top(), span.begin, area.height());
  QRect block(area.left() + span.begin, area.top(), span.end - span.begin, area.height());
  QRect after(area.left() + span.end, area.top(), area.width() - span.end, area.height());
  QColor background = FromBgr(bar.BackgroundColour());
  painter.fillRect(before, background);
  painter.fillRect(block, FromBgr(bar.BarColour()));
  painter.fillRect(after, background);

  QString text = ToQString(bar.Text(ToUtf8(windowText)));
  if (!text.isEmpty()) {
    QFontMetrics metrics(painter.font());
    QRect place = TextRect(area, metrics.size(Qt::TextSingleLine, text), bar.TextAlign());
    painter.setClipRegion(QRegion(before).united(after));
    painter.setPen(FromBgr(bar.TextColour()));
    painter.drawText(place, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.setClipRect(block);
    painter.setPen(FromBgr(bar.BarTextColour()));
    painter.drawText(place, Qt::AlignCenter | Qt::TextSingleLine, text);
  }
  painter.restore();
}
