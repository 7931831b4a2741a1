#pragma once
// How a row's progress bar looks in its cell. One function, so that another look can
// replace it without touching the list.
#include <QPainter>
#include <QRect>

#include "app/row_model.h"

void PaintRowProgress(QPainter& painter, const QRect& cell, const RowProgress& progress);
