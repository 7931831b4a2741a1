#include "app/ui/text_progress_painter.h"

#include <gtest/gtest.h>

#include <QImage>


#include "app/row_progress_bar.h"
#include "app/ui/dark_colours.h"
#include "ui/pixel_count.h"
#include "ui/ui_test_support.h"

namespace {

QImage Paint(const TextProgressModel& bar, QSize size = {120, 24}) {
  UiTestApp();
  QImage image(size, QImage::Format_RGB32);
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
  return CountPixels(image, colour, QRect(from, 4, to - from, image.height() - 8), 39);
}

TEST(TextProgressPainter, ARowBarAtHalfIsRedOnDarkWithWhiteText) {
  QImage image = Paint(RowProgressBar({.visible = true, .range = 1000, .position = 500}));
  EXPECT_EQ(image.pixelColor(5, 3), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(114, 3), QColor(25, 25, 25));
  EXPECT_EQ(image.pixelColor(59, 3), QColor(255, 0, 0));  // the bar ends at the middle
  EXPECT_EQ(image.pixelColor(61, 3), QColor(25, 25, 25));
  EXPECT_GT(Count(image, Qt::white, 40, 80), 10);  // "50%" over both parts
  EXPECT_EQ(Count(image, Qt::white, 0, 30), 0);
}

TEST(TextProgressPainter, TheTextTakesTheBarTextColourOverTheBarAndTheTextColourElsewhere) {
  TextProgressModel bar;
  bar.SetBarColour(0x0000FF);
  bar.SetBackgroundColour(0x191919);
  bar.SetTextColour(0x00FFFF);     // yellow over the empty part
  bar.SetBarTextColour(0x00FF00);  // green over the bar
  bar.SetPos(50);
  QImage image = Paint(bar);
  const QColor yellow(255, 255, 0), green(0, 255, 0);
  EXPECT_GT(Count(image, green, 30, 60), 5);
  EXPECT_EQ(Count(image, yellow, 30, 60), 0);
  EXPECT_GT(Count(image, yellow, 61, 90), 5);
  EXPECT_EQ(Count(image, green, 61, 90), 0);
}

TEST(TextProgressPainter, AnEmptyRangeDrawsNothing) {
  TextProgressModel bar;
  bar.SetRange32(5, 5);
  QImage image = Paint(bar);
  EXPECT_EQ(Count(image, Qt::black, 0, image.width()), image.width() * (image.height() - 8));
}

}  // namespace
