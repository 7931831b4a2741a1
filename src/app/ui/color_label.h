#pragma once
// A text label with colours and a font of its own on a filled background (the main
// window's product, mode and stage labels and the check boxes' labels). Each setter
// stores its value before the label is repainted.
#include <QColor>
#include <QFont>
#include <QLabel>

#include <cstdint>

class ColorLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ColorLabel(QWidget* parent = nullptr);

  // A copy of `font` at regular weight.
  void SetLabelFont(const QFont& font);
  void SetTextColor(const QColor& colour);
  void SetBackgroundColor(const QColor& colour);
  // Where the text goes: left, centred or right (TextAlign), and either one line centred
  // from top to bottom (`centreImage`) or wrapped at word boundaries from the top.
  void SetTextStyle(int32_t horizontal, bool centreImage);
  QColor TextColor() const { return palette().color(QPalette::WindowText); }
  QColor BackgroundColor() const { return palette().color(QPalette::Window); }

 private:
  void SetRoleColor(QPalette::ColorRole role, const QColor& colour);
};
