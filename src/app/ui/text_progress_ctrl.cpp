/*
 * A self-painting progress widget: each model change schedules a repaint, and a timer advances the
 * marquee.
 */
#include "app/ui/text_progress_ctrl.h"

#include <QPainter>

#include "app/ui/text_progress_painter.h"

TextProgressCtrl::TextProgressCtrl(QWidget* parent) : QWidget(parent) {
  model_.SetChangedCallback([this] { update(); });
  connect(&marqueeTimer_, &QTimer::timeout, this, [this] { model_.MarqueeTick(); });
}

void TextProgressCtrl::SetMarquee(bool on, int32_t periodMs) {
  model_.SetMarquee(on, periodMs);
  // Uses the model's own state and period, not the arguments, so the timer follows what the model
  // accepted.
  if (model_.Marquee()) {
    marqueeTimer_.start(model_.Period());
  } else {
    marqueeTimer_.stop();
  }
}

void TextProgressCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintTextProgress(painter, rect(), model_, windowTitle());
}
