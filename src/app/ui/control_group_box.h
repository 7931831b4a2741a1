#pragma once
// A group box with a rounded frame and a caption in colours of its own (the main window's
// "Control" box). Frame style: the frame line runs behind the caption, which covers it
// with the caption band's colour; window style: a rounded box with a caption band on top.
// Setters store their value, then repaint the box and the parent under it.
#include <QColor>
#include <QGroupBox>
#include <QString>

enum GroupBoxStyle : int32_t {
  GROUP_BOX_FRAME = 0,
  GROUP_BOX_WINDOW = 1,  // any value but 0
};

class ControlGroupBox : public QGroupBox {
  Q_OBJECT

 public:
  explicit ControlGroupBox(const QString& title, QWidget* parent = nullptr);

  ControlGroupBox& SetBorderColor(const QColor& colour);
  ControlGroupBox& SetCaptionTextColor(const QColor& colour);
  ControlGroupBox& SetBackgroundColors(const QColor& band, const QColor& client);
  ControlGroupBox& SetBackgroundColor(const QColor& colour);
  ControlGroupBox& SetStyle(int32_t style);
  // 1 centre, 2 right, anything else left.
  ControlGroupBox& SetAlignment(int32_t align);
  // The caption's text (drawn with one blank on each side).
  ControlGroupBox& SetText(const QString& text);
  // The caption's font, each setter changing one aspect of it.
  ControlGroupBox& SetFontBold(bool bold);
  ControlGroupBox& SetFontName(const QString& family);
  ControlGroupBox& SetFontUnderline(bool underline);
  ControlGroupBox& SetFontItalic(bool italic);
  ControlGroupBox& SetFontSize(int points);
  ControlGroupBox& SetCaptionFont(const QFont& font);

  // The caption as drawn: the title with one blank on each side.
  QString Caption() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ControlGroupBox& UpdateSurface();
  template <typename Change>
  ControlGroupBox& ChangeFont(Change change) {
    QFont own = font();
    change(own);
    return SetCaptionFont(own);
  }
  QRect CaptionRect(const QRect& box, QSize text) const;

  QColor border_;
  QColor band_;
  QColor client_;
  QColor captionText_;
  int32_t style_ = GROUP_BOX_FRAME;
  int32_t align_ = 0;
};
