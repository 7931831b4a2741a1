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

// The part [from, to) of the bar's length, counted from the left, or from the bottom of a
// vertical bar.
QRect Part(const QRect& area, bool vertical, int32_t from, int32_t to) {
  if (!vertical) return QRect(area.left() + from, area.top(), to - from, area.height());
  return QRect(area.left(), area.bottom() + 1 - to, area.width(), to - from);
}

// Where the upward text starts (its bottom end): 3 pixels above the bottom (left
// alignment), ending 2 pixels below the top (right alignment), or centred; centred across.
QPoint UpwardTextStart(const QRect& area, const QSize& size, int32_t align) {
  int y = area.top() + (area.height() + size.width()) / 2;
  if (align == TEXT_ALIGN_LEFT) y = area.bottom() + 1 - 3;
  if (align == TEXT_ALIGN_RIGHT) y = area.top() + 2 + size.width();
  const int x = area.left() + (area.width() - size.height()) / 2;
  return QPoint(x, y);
}

// Draws the text once in `colour`, clipped to `clip` (in the painter's coordinates).
void DrawClipped(QPainter& painter, const QRegion& clip, const QColor& colour, const QString& text,
                 const QRect& area, const TextProgressModel& bar) {
  painter.save();
  painter.setClipRegion(clip);
  painter.setPen(colour);
  const QSize size = QFontMetrics(painter.font()).size(Qt::TextSingleLine, text);
  if (bar.Vertical()) {
    // The turned font: the text runs upward from its start.
    painter.translate(UpwardTextStart(area, size, bar.TextAlign()));
    painter.rotate(-90);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine, text);
  } else {
    painter.drawText(TextRect(area, size, bar.TextAlign()), Qt::AlignCenter | Qt::TextSingleLine, text);
  }
  painter.restore();
}

}  // namespace

void PaintTextProgress(QPainter& painter, const QRect& rect, const TextProgressModel& bar, const QString& windowText) {
  if (bar.EmptyRange() || rect.isEmpty()) return;
  painter.save();
  painter.setPen(kEdgeColour);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  const QRect area = rect.adjusted(1, 1, -1, -1);

  const bool vertical = bar.Vertical();
  const int32_t length = vertical ? area.height() : area.width();
  const ProgressSpan span = bar.Layout(length);
  const QRect before = Part(area, vertical, 0, span.begin);
  const QRect block = Part(area, vertical, span.begin, span.end);
  const QRect after = Part(area, vertical, span.end, length);
  const QColor background = FromBgr(bar.BackgroundColour());
  painter.fillRect(before, background);
  painter.fillRect(block, FromBgr(bar.BarColour()));
  painter.fillRect(after, background);

  const QString text = ToQString(bar.Text(ToUtf8(windowText)));
  if (!text.isEmpty()) {
    DrawClipped(painter, QRegion(before).united(after), FromBgr(bar.TextColour()), text, area, bar);
    DrawClipped(painter, QRegion(block), FromBgr(bar.BarTextColour()), text, area, bar);
  }
  painter.restore();
}
