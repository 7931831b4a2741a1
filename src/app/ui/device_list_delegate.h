#pragma once
// Draws the device list's cells; the Progress cell gets its bar painted in place, so no
// row owns a child widget.
#include <QStyledItemDelegate>

class DeviceListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
