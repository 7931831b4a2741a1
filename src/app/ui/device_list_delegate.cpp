#include "app/ui/device_list_delegate.h"

#include "app/ui/device_list_model.h"
#include "app/ui/progress_painter.h"

void DeviceListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  if (index.column() != COLUMN_PROGRESS) return;
  RowProgress progress;
  progress.visible = index.data(DeviceListModel::ProgressVisibleRole).toBool();
  progress.range = index.data(DeviceListModel::ProgressRangeRole).toInt();
  progress.position = index.data(DeviceListModel::ProgressPositionRole).toInt();
  PaintRowProgress(*painter, option.rect, progress);
}
