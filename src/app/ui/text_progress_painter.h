#pragma once
// Paints a text progress bar into a rectangle: a flat edge, the bar (or marquee block) and
// the empty part, and the text, which changes colour where the bar ends. The list's
// delegate calls it for each row's Progress cell; nothing is drawn for an empty range.
#include <QPainter>
#include <QRect>
#include <QString>

#include "app/text_progress_model.h"

void PaintTextProgress(QPainter& painter, const QRect& rect, const TextProgressModel& bar,
                       const QString& windowText = {});
