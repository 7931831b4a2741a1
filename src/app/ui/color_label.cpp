#include "app/ui/color_label.h"

ColorLabel::ColorLabel(QWidget* parent) : QLabel(parent) {
  setAutoFillBackground(true);
  SetLabelFont(font());
}

void ColorLabel::SetLabelFont(const QFont& font) {
  QFont own = font;
  own.setWeight(QFont::Normal);
  setFont(own);
  update();
}

void ColorLabel::SetTextColor(const QColor& colour) {
  QPalette own = palette();
  own.setColor(QPalette::WindowText, colour);
  own.setColor(QPalette::Disabled, QPalette::WindowText, colour);
  setPalette(own);
  update();
}

void ColorLabel::SetBackgroundColor(const QColor& colour) {
  QPalette own = palette();
  own.setColor(QPalette::Window, colour);
  own.setColor(QPalette::Disabled, QPalette::Window, colour);
  setPalette(own);
  update();
}
