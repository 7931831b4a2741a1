// The owner-drawn controls painted as a person sees them: the progress control's marquee
// moved by its own timer, the group box's caption text and font setters, and the colour
// label's centred styles.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QTest>

#include <algorithm>

#include "app/ui/color_label.h"
#include "app/ui/control_group_box.h"
#include "app/ui/text_progress_ctrl.h"
#include "ui/pixel_count.h"
#include "ui/ui_test_support.h"

namespace {

// The tests expect a bar colour set as 0x0000FF to paint as kRed, and a background of 0x191919 as
// kDark.
const QColor kRed(255, 0, 0), kDark(25, 25, 25), kGreen(0, 255, 0);

// The bounding box of the pixels near `colour`.
QRect Extent(const QImage& image, QColor colour, int tolerance = 60) {
  // Each matching pixel is joined in as a 1x1 rectangle; with no match, the box stays empty.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (NearColour(image.pixelColor(x, y), colour, tolerance)) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(TextProgressCtrl, TheMarqueeBlockTravelsWithTheTimerAndIsPaintedWhereTheModelPutsIt) {
  UiTestApp();
  TextProgressCtrl bar;
  bar.resize(102, 20);
  bar.Model().SetBarColour(0x0000FF);
  bar.Model().SetBackgroundColour(0x191919);
  bar.SetMarquee(true, 1);
  EXPECT_EQ(bar.Model().Text(), "") << "a marquee shows no percentage";
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  // Only the control's timer moves the block, so the position reaching 40 shows that the timer is
  // running.
  ASSERT_TRUE(RunEventsUntil([&] { return bar.Model().GetPos() >= 40; })) << "the timer does not move the block";
  bar.SetMarquee(false, 0);
  const int position = bar.Model().GetPos();
  // A 20 ms wait with no change shows that the timer stopped together with the marquee.
  QTest::qWait(20);
  EXPECT_EQ(bar.Model().GetPos(), position) << "the timer stopped with the marquee";

  // Painted as the block it was when the marquee stopped.
  bar.Model().SetMarquee(true, 0);
  const QImage image = bar.grab().toImage();
  // Layout(100) gives the span inside 100 pixels: the 102-wide control less one pixel on each
  // side, hence the 1 + before each offset.
  const ProgressSpan span = bar.Model().Layout(100);
  ASSERT_GT(span.end - span.begin, 10);
  EXPECT_EQ(image.pixelColor(1 + span.begin + 2, 10), kRed);
  EXPECT_EQ(image.pixelColor(1 + span.end - 2, 10), kRed);
  EXPECT_EQ(image.pixelColor(1 + span.end + 2, 10), kDark);
  // The left side is checked only when the block starts clear of the left edge.
  if (span.begin > 3) {
    EXPECT_EQ(image.pixelColor(1 + span.begin - 2, 10), kDark);
  }
}

TEST(ControlGroupBox, TheCaptionTakesItsTextAndEachFontSetter) {
  UiTestApp();
  ControlGroupBox box("Control");
  box.resize(300, 80);
  box.SetCaptionTextColor(kGreen).SetBackgroundColor(kDark).SetBorderColor(QColor(192, 192, 192));
  box.SetText("Options").SetFontSize(14).SetFontBold(true).SetFontItalic(true).SetFontUnderline(true);
  // The caption is the text with one blank added on each side.
  EXPECT_EQ(box.Caption(), " Options ");
  EXPECT_EQ(box.font().pointSize(), 14);
  EXPECT_EQ(box.font().weight(), QFont::Bold);
  EXPECT_TRUE(box.font().italic());
  EXPECT_TRUE(box.font().underline());
  box.SetFontName("A face name longer than thirty-one characters");
  // The family name is cut to 31 characters.
  EXPECT_EQ(box.font().family().size(), 31);
  box.SetFontName(QFont().family());
  const QRect bold = Extent(box.grab().toImage(), kGreen);
  // The underline runs under the blanks too.
  EXPECT_GE(bold.width(), QFontMetrics(box.font()).horizontalAdvance(" Options ") - 2);

  // Plain 8-point text must give a smaller green area than the bold, italic, underlined 14-point
  // text.
  box.SetFontBold(false).SetFontItalic(false).SetFontUnderline(false).SetFontSize(8);
  const QRect small = Extent(box.grab().toImage(), kGreen);
  EXPECT_LT(small.height(), bold.height()) << "the smaller font is drawn";
  EXPECT_LT(small.width(), bold.width());
  QFont given;
  given.setPointSize(20);
  box.SetCaptionFont(given);
  // A 20-point font set through SetCaptionFont must draw taller than the 14-point bold caption.
  EXPECT_GT(Extent(box.grab().toImage(), kGreen).height(), bold.height());
}

ColorLabel* TextLabel(QWidget& parent, const QString& text) {
  // The label belongs to the parent and is deleted with it.
  auto* label = new ColorLabel(&parent);
  label->SetTextColor(kGreen);
  label->SetBackgroundColor(kDark);
  label->setText(text);
  label->setGeometry(0, 0, 240, 90);
  return label;
}

TEST(ColorLabel, CentredImageStyleDrawsOneCentredLineOtherwiseTheTextWraps) {
  UiTestApp();
  QWidget parent;
  parent.resize(240, 90);
  ColorLabel* label = TextLabel(parent, "Current Mode: Update Battery Info and more words");
  // With true, the centred style draws one line, even for text wider than the label.
  label->SetTextStyle(TEXT_ALIGN_CENTRE, true);
  const QImage oneLine = label->grab().toImage();
  const QRect line = Extent(oneLine, kGreen);
  const int lineHeight = QFontMetrics(label->font()).height();
  EXPECT_LE(line.height(), lineHeight) << "one line";
  // 45 is half the label's height of 90.
  EXPECT_NEAR(line.center().y(), 45, 4) << "centred from top to bottom";

  label->setText("Flash");
  const QRect word = Extent(label->grab().toImage(), kGreen);
  // The gap left of the word must equal the gap right of it, 240 - 1 - right, within 3 pixels.
  EXPECT_NEAR(word.left(), 240 - 1 - word.right(), 3) << "centred from side to side";

  label->setText("Current Mode: Update Battery Info and more words");
  label->SetTextStyle(TEXT_ALIGN_CENTRE, false);
  const QRect wrapped = Extent(label->grab().toImage(), kGreen);
  EXPECT_GT(wrapped.height(), lineHeight) << "wrapped at word boundaries";
  // Wrapped text starts on the first line rather than being centred from top to bottom.
  EXPECT_LT(wrapped.top(), lineHeight) << "from the top";
  EXPECT_LE(wrapped.width(), 240);
}

}  // namespace
