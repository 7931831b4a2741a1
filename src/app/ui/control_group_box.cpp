/*
 * Paints a group box itself instead of using the style's frame: either a rounded frame line broken
 * by the caption, or a filled band with a client area below it. Each setter stores its value, then
 * calls UpdateSurface, which repaints the box and its area in the parent and returns the box so
 * that setters chain. The font setters hand a QFont edit to ChangeFont.
 */
#include "app/ui/control_group_box.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kCornerRadius = 5;  // a 10 by 10 corner ellipse
}  // namespace

// Colours start from the palette: the border from Dark, the band and client area from Button, and
// the caption text from WindowText.
ControlGroupBox::ControlGroupBox(const QString& title, QWidget* parent)
    : QGroupBox(title, parent),
      border_(palette().color(QPalette::Dark)),
      band_(palette().color(QPalette::Button)),
      client_(palette().color(QPalette::Button)),
      captionText_(palette().color(QPalette::WindowText)) {}

ControlGroupBox& ControlGroupBox::SetBorderColor(const QColor& colour) {
  border_ = colour;
  return UpdateSurface();
}

ControlGroupBox& ControlGroupBox::SetCaptionTextColor(const QColor& colour) {
  captionText_ = colour;
  return UpdateSurface();
}

ControlGroupBox& ControlGroupBox::SetBackgroundColors(const QColor& band, const QColor& client) {
  band_ = band;
  client_ = client;
  return UpdateSurface();
}

ControlGroupBox& ControlGroupBox::SetBackgroundColor(const QColor& colour) { return SetBackgroundColors(colour, colour); }

ControlGroupBox& ControlGroupBox::SetStyle(int32_t style) {
  style_ = style;
  return UpdateSurface();
}

ControlGroupBox& ControlGroupBox::SetAlignment(int32_t align) {
  // Only 1 (centre) and 2 (right) stand; any other value becomes 0, which CaptionRect places at
  // the left margin.
  align_ = align == 1 || align == 2 ? align : 0;
  return UpdateSurface();
}

ControlGroupBox& ControlGroupBox::SetText(const QString& text) {
  setTitle(text);
  return UpdateSurface();
}

ControlGroupBox& ControlGroupBox::SetFontBold(bool bold) {
  return ChangeFont([bold](QFont& f) { f.setWeight(bold ? QFont::Bold : QFont::Normal); });
}

ControlGroupBox& ControlGroupBox::SetFontName(const QString& family) {
  // A face name holds at most 31 characters.
  return ChangeFont([family = family.left(31)](QFont& f) { f.setFamily(family); });
}

ControlGroupBox& ControlGroupBox::SetFontUnderline(bool underline) {
  return ChangeFont([underline](QFont& f) { f.setUnderline(underline); });
}

ControlGroupBox& ControlGroupBox::SetFontItalic(bool italic) {
  return ChangeFont([italic](QFont& f) { f.setItalic(italic); });
}

ControlGroupBox& ControlGroupBox::SetFontSize(int points) {
  return ChangeFont([points](QFont& f) { f.setPointSize(points); });
}

ControlGroupBox& ControlGroupBox::SetCaptionFont(const QFont& font) {
  setFont(font);
  return UpdateSurface();
}

// A space on each side keeps the band behind the caption clear of the text's ends.
QString ControlGroupBox::Caption() const { return title().isEmpty() ? QString() : " " + title() + " "; }

ControlGroupBox& ControlGroupBox::UpdateSurface() {
  update();
  if (parentWidget() != nullptr) parentWidget()->update(geometry());
  return *this;
}

QRect ControlGroupBox::CaptionRect(const QRect& box, QSize text) const {
  bool frame = style_ == GROUP_BOX_FRAME;
  int margin = frame ? 10 : 2;
  int top = frame ? box.top() : box.top() + 2;
  // With box left 1, width 198 and a caption 60 wide in frame style: centred x = 1+69 = 70, left x
  // = 11, right x = 198+1-10-60 = 129.
  int x = box.left() + (box.width() - text.width()) / 2;
  if (align_ == 0) x = box.left() + margin;
  if (align_ == 2) x = box.right() + 1 - margin - text.width();
  return QRect(QPoint(x, top), text);
}

void ControlGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  QRect box = rect().adjusted(1, 1, -1, -1);
  QString caption = Caption();
  QFontMetrics metrics(font());
  QSize text = caption.isEmpty() ? QSize() : QSize(metrics.horizontalAdvance(caption), metrics.height());
  QRect captionRect = CaptionRect(box, text);

  painter.setPen(border_);
  if (style_ == GROUP_BOX_FRAME) {
    painter.setBrush(Qt::NoBrush);
    // The frame starts half a caption height down, so its top line runs through the middle of the
    // caption.
    painter.drawRoundedRect(box.adjusted(0, text.height() / 2, -1, -1), kCornerRadius, kCornerRadius);
    painter.fillRect(captionRect, band_);  // hides the frame line behind the caption
  } else {
    painter.setBrush(band_);
    painter.drawRoundedRect(box.adjusted(0, 0, -1, -1), kCornerRadius, kCornerRadius);
    painter.setBrush(client_);
    // The client area starts four pixels below the caption and is drawn with the border pen over
    // the band's rounded fill.
    painter.drawRect(box.adjusted(0, text.height() + 4, -1, -1));
  }
  painter.setPen(captionText_);
  // TextDontClip lets a caption wider than its rect still draw in full.
  painter.drawText(captionRect, Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, caption);
}
