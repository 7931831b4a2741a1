#pragma once
// Draws the device list's cells; the Progress cell gets its bar painted in place, so no
// row owns a child widget. A selected row keeps its own colours, which tell its outcome,
// and is marked by a frame round the whole row instead: a selection never looks like a
// status.
#include <QColor>
#include <QStyledItemDelegate>

// The frame of the selected row: a blue no status uses.
inline const QColor kSelectionFrameColour(0x1E, 0x64, 0xDC);
inline constexpr int kSelectionFrameWidth = 2;

class DeviceListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
