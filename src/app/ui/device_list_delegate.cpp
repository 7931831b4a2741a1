/*
 * Paints each device-list cell in three steps. First comes the style's usual painting with the
 * selected flag cleared, so the row's colours show through. Then the Progress column gets its bar,
 * read from the model's progress roles. Last, a selected row gets the parts of its frame that
 * belong to this cell.
 */
#include "app/ui/device_list_delegate.h"

#include <QPainter>

#include "app/ui/device_list_model.h"
#include "app/ui/progress_painter.h"

namespace {

// The selected row's frame: its top and bottom edges in every cell, its sides in the
// first and last cells.
void PaintSelectionFrame(QPainter& painter, const QRect& cell, int column, int columns) {
  const int w = kSelectionFrameWidth;
  painter.fillRect(QRect(cell.left(), cell.top(), cell.width(), w), kSelectionFrameColour);
  // bottom() is top + height - 1, so the band starts w - 1 rows above it: for a cell at y=10 with
  // height 20, bottom is 29 and a 2-pixel band covers rows 28 and 29.
  painter.fillRect(QRect(cell.left(), cell.bottom() - w + 1, cell.width(), w), kSelectionFrameColour);
  if (column == 0) painter.fillRect(QRect(cell.left(), cell.top(), w, cell.height()), kSelectionFrameColour);
  if (column == columns - 1)
    painter.fillRect(QRect(cell.right() - w + 1, cell.top(), w, cell.height()), kSelectionFrameColour);
}

}  // namespace

void DeviceListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem own = option;
  const bool selected = own.state & QStyle::State_Selected;
  own.state &= ~QStyle::State_Selected;
  QStyledItemDelegate::paint(painter, own, index);
  if (index.column() == COLUMN_PROGRESS) {
    RowProgress progress;
    progress.visible = index.data(DeviceListModel::ProgressVisibleRole).toBool();
    progress.range = index.data(DeviceListModel::ProgressRangeRole).toInt();
    progress.position = index.data(DeviceListModel::ProgressPositionRole).toInt();
    PaintRowProgress(*painter, option.rect, progress);
  }
  if (selected) PaintSelectionFrame(*painter, option.rect, index.column(), index.model()->columnCount());
}
