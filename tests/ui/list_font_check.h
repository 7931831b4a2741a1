#pragma once
// The dialogs' lists use the font their description gives (a cell 16 pixels high, letters
// 12 pixels wide on average): checked on the font and on a row as drawn.
#include <QAbstractItemView>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/qt_text.h"
#include "ui/pixel_count.h"

inline void ExpectDialogListFont(QAbstractItemView& view, const QModelIndex& index) {
  const QFontMetrics metrics(view.font());
  EXPECT_EQ(metrics.height(), 16);
  EXPECT_NEAR(metrics.averageCharWidth(), 12, 1);
  // As drawn: the row's text stands no taller than the cell, about 12 pixels a letter.
  const QImage image = view.viewport()->grab().toImage();
  const QRect cell = view.visualRect(index);
  const QRect ink = InkBounds(image, cell.adjusted(1, 1, -1, -1), image.pixelColor(cell.bottomRight() - QPoint(1, 1)));
  const QString text = index.data().toString();
  EXPECT_GE(ink.height(), 10) << ToUtf8(text);
  EXPECT_LE(ink.height(), 16) << ToUtf8(text);
  EXPECT_GE(ink.width(), std::min(cell.width() - 12, 10 * static_cast<int>(text.size()))) << ToUtf8(text);
}
