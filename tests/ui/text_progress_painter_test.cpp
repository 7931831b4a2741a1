/*
 * Paints TextProgressModel bars into small black images and checks the result by colour: the fill
 * of the bar and of the empty part, the column or row where the bar ends, which text colour lands
 * on which side, and for vertical bars the direction of growth, the turned text and where each
 * alignment puts it. Paint fixes the font at 16 pixels so text placement repeats from run to run.
 * Count and CountRows sample a band that leaves out the outer rows or columns and accept a
 * tolerance of 39, so blended text edges still count.
 */
#include "app/ui/text_progress_painter.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>


#include "app/row_progress_bar.h"
#include "app/ui/dark_colours.h"
#include "ui/pixel_count.h"
#include "ui/ui_test_support.h"

namespace {

QImage Paint(const TextProgressModel& bar, QSize size = {120, 24}) {
  UiTestApp();
  QImage image(size, QImage::Format_RGB32);
  // The black fill is what AnEmptyRangeDrawsNothing relies on to tell painted from unpainted
  // pixels.
  image.fill(Qt::black);
  QPainter painter(&image);
  QFont font = painter.font();
  font.setPixelSize(16);
  painter.setFont(font);
  PaintTextProgress(painter, image.rect(), bar);
  return image;
}

// Pixels near `colour` (text edges are blended) in the columns [from, to) of the middle rows.
int Count(const QImage& image, QColor colour, int from, int to) {
  // Skips 4 rows at the top and bottom; for the default 120 by 24 image the band is rows 4 to 19,
  // so a full-width count covers 120 * 16 = 1920 pixels.
  return CountPixels(image, colour, QRect(from, 4, to - from, image.height() - 8), 39);
}

TEST(TextProgressPainter, ARowBarAtHalfIsRedOnDarkWithWhiteText) {
  QImage image = Paint(RowProgressBar({.visible = true, .range = 1000, .position = 500}));
  EXPECT_EQ(image.pixelColor(5, 3), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(114, 3), QColor(25, 25, 25));
  // Position 500 of 1000 on 120 columns puts the end near column 60, which is left unchecked so
  // rounding either way passes.
  EXPECT_EQ(image.pixelColor(59, 3), QColor(255, 0, 0));  // the bar ends at the middle
  EXPECT_EQ(image.pixelColor(61, 3), QColor(25, 25, 25));
  EXPECT_GT(Count(image, Qt::white, 40, 80), 10);  // "50%" over both parts
  // "50%" is centred, so the first 30 columns hold only bar.
  EXPECT_EQ(Count(image, Qt::white, 0, 30), 0);
}

TEST(TextProgressPainter, TheTextTakesTheBarTextColourOverTheBarAndTheTextColourElsewhere) {
  TextProgressModel bar;
  // Colours are given with red in the low byte: 0x0000FF paints the red (255, 0, 0) seen in the
  // first test, and 0x00FFFF is red plus green, the yellow below.
  bar.SetBarColour(0x0000FF);
  bar.SetBackgroundColour(0x191919);
  bar.SetTextColour(0x00FFFF);     // yellow over the empty part
  bar.SetBarTextColour(0x00FF00);  // green over the bar
  bar.SetPos(50);
  QImage image = Paint(bar);
  const QColor yellow(255, 255, 0), green(0, 255, 0);
  // Columns 60 and 61 are left out of both halves so the boundary pixel is never judged.
  EXPECT_GT(Count(image, green, 30, 60), 5);
  EXPECT_EQ(Count(image, yellow, 30, 60), 0);
  EXPECT_GT(Count(image, yellow, 61, 90), 5);
  EXPECT_EQ(Count(image, green, 61, 90), 0);
}

TEST(TextProgressPainter, AnEmptyRangeDrawsNothing) {
  TextProgressModel bar;
  bar.SetRange32(5, 5);
  QImage image = Paint(bar);
  // Every sampled pixel must still be black: 120 * (24 - 8) = 1920.
  EXPECT_EQ(Count(image, Qt::black, 0, image.width()), image.width() * (image.height() - 8));
}

// A vertical bar at half with yellow text over the empty part and green over the bar.
TextProgressModel VerticalHalf(int32_t align) {
  TextProgressModel bar;
  bar.SetVertical(true);
  bar.SetBarColour(0x0000FF);
  bar.SetBackgroundColour(0x191919);
  bar.SetTextColour(0x00FFFF);
  bar.SetBarTextColour(0x00FF00);
  bar.SetTextAlign(align);
  bar.SetPos(50);
  return bar;
}

// The rows [from, to) of the middle columns.
int CountRows(const QImage& image, QColor colour, int from, int to) {
  // Skips 3 columns at each side; for a 24-wide image that is columns 3 to 20.
  return CountPixels(image, colour, QRect(3, from, image.width() - 6, to - from), 39);
}

TEST(TextProgressPainter, AVerticalBarGrowsFromTheBottomWithItsTextTurnedAndColouredOnBothSides) {
  const QImage image = Paint(VerticalHalf(TEXT_ALIGN_CENTRE), {24, 120});
  EXPECT_EQ(image.pixelColor(2, 114), QColor(255, 0, 0)) << "the bar at the bottom";
  EXPECT_EQ(image.pixelColor(2, 5), QColor(25, 25, 25)) << "the empty part on top";
  // Half of 120 rows puts the end near row 60, so rows 59 and 60 are left unchecked.
  EXPECT_EQ(image.pixelColor(2, 61), QColor(255, 0, 0));  // the bar ends at the middle
  EXPECT_EQ(image.pixelColor(2, 58), QColor(25, 25, 25));
  const QColor yellow(255, 255, 0), green(0, 255, 0);
  EXPECT_GT(CountRows(image, green, 61, 90), 5);
  EXPECT_EQ(CountRows(image, yellow, 61, 90), 0);
  EXPECT_GT(CountRows(image, yellow, 30, 59), 5);
  EXPECT_EQ(CountRows(image, green, 30, 59), 0);
  // Turned: the text is taller than it is wide.
  int top = image.height(), bottom = -1, left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (!NearColour(c, yellow, 39) && !NearColour(c, green, 39)) continue;
      top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
    }
  }
  // The text's box must be more than twice as tall as it is wide, which upright "50%" at 16 pixels
  // would not be.
  EXPECT_GT(bottom - top, 2 * (right - left));
}

TEST(TextProgressPainter, AVerticalBarsTextStartsAtTheBottomEndsAtTheTopOrIsCentred) {
  struct Case {
    int32_t align;
    int from, to;  // rows where the text lies
  };
  const QSize size(24, 200);
  // On 200 rows, left alignment lies at the bottom (140 to 197) and right alignment at the top (3
  // to 60), since the turned text reads from the bottom.
  for (const Case& c : {Case{TEXT_ALIGN_LEFT, 140, 197}, Case{TEXT_ALIGN_RIGHT, 3, 60}, Case{TEXT_ALIGN_CENTRE, 70, 130}}) {
    SCOPED_TRACE(c.align);
    const QImage image = Paint(VerticalHalf(c.align), size);
    const int inside = CountRows(image, QColor(255, 255, 0), c.from, c.to) + CountRows(image, QColor(0, 255, 0), c.from, c.to);
    const int all = CountRows(image, QColor(255, 255, 0), 0, size.height()) +
                    CountRows(image, QColor(0, 255, 0), 0, size.height());
    EXPECT_GT(all, 10);
    // Equal counts mean no text pixel lies outside the expected rows; the check above keeps this
    // from passing with no text at all.
    EXPECT_EQ(inside, all);
  }
}

}  // namespace
