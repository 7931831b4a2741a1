#include "app/ui/progress_painter.h"

#include <QColor>

#include <algorithm>

namespace {

const QColor kTrackColour(0x19, 0x19, 0x19);
const QColor kBarColour(0xFF, 0x00, 0x00);
const QColor kTextColour(0xFF, 0xFF, 0xFF);

int Percent(const RowProgress& progress) {
  if (progress.range <= 0) return 0;
  const int64_t position = std::clamp<int64_t>(progress.position, 0, progress.range);
  return static_cast<int>(position * 100 / progress.range);
}

}  // namespace

void PaintRowProgress(QPainter& painter, const QRect& cell, const RowProgress& progress) {
  if (!progress.visible) return;
  const QRect track = cell.adjusted(1, 1, -1, -1);
  const int percent = Percent(progress);
  painter.save();
  painter.fillRect(track, kTrackColour);
  painter.fillRect(QRect(track.topLeft(), QSize(track.width() * percent / 100, track.height())), kBarColour);
  painter.setPen(kTextColour);
  painter.drawText(track, Qt::AlignCenter, QString::number(percent) + QLatin1Char('%'));
  painter.restore();
}
