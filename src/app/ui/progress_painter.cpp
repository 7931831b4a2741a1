/*
 * Paints a row's progress cell with the shared text progress painter; hidden progress paints
 * nothing.
 */
#include "app/ui/progress_painter.h"

#include "app/row_progress_bar.h"
#include "app/ui/text_progress_painter.h"

void PaintRowProgress(QPainter& painter, const QRect& cell, const RowProgress& progress) {
  if (!progress.visible) return;
  PaintTextProgress(painter, cell, RowProgressBar(progress));
}
