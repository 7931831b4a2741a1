#pragma once
// A progress bar control that paints itself with its percentage text: the model's state
// drawn by the text progress painter, repainted at every change that shows, and in
// marquee style moved by a timer of the model's period.
#include <QTimer>
#include <QWidget>

#include "app/text_progress_model.h"

class TextProgressCtrl : public QWidget {
  Q_OBJECT

 public:
  explicit TextProgressCtrl(QWidget* parent = nullptr);

  TextProgressModel& Model() { return model_; }
  // Marquee style on (the block travels every `periodMs`) or off.
  void SetMarquee(bool on, int32_t periodMs);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TextProgressModel model_;
  QTimer marqueeTimer_;
};
