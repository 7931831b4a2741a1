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

void ColorLabel::SetTextColor(const QColor& colour) { SetRoleColor(QPalette::WindowText, colour); }

void ColorLabel::SetBackgroundColor(const QColor& colour) { SetRoleColor(QPalette::Window, colour); }

// The same colour whether the label is enabled or not.
void ColorLabel::SetRoleColor(QPalette::ColorRole role, const QColor& colour) {
  QPalette own = palette();
  own.setColor(role, colour);
  own.setColor(QPalette::Disabled, role, colour);
  setPalette(own);
  update();
}
