/*
 * Keeps a label's colours in its own palette and its alignment in QLabel's flags, repainting after
 * each change; the filled background comes from the palette's Window role.
 */
#include "app/ui/color_label.h"

#include "app/text_progress_model.h"

ColorLabel::ColorLabel(QWidget* parent) : QLabel(parent) {
  setAutoFillBackground(true);
  // The inherited font is set again at regular weight.
  SetLabelFont(font());
}

void ColorLabel::SetLabelFont(const QFont& font) {
  QFont own = font;
  own.setWeight(QFont::Normal);
  setFont(own);
  update();
}

void ColorLabel::SetTextStyle(int32_t horizontal, bool centreImage) {
  Qt::Alignment align = Qt::AlignLeft;
  if (horizontal == TEXT_ALIGN_CENTRE) align = Qt::AlignHCenter;
  if (horizontal == TEXT_ALIGN_RIGHT) align = Qt::AlignRight;
  // Any other horizontal value aligns left; a centred line does not wrap, while top-aligned text
  // does.
  setAlignment(align | (centreImage ? Qt::AlignVCenter : Qt::AlignTop));
  setWordWrap(!centreImage);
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
