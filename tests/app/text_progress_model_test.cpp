/*
 * Checks a progress model that keeps a position inside a 32-bit range, clamps positions that are
 * set, and wraps positions reached by a step. It also reads and writes ranges packed as two 16-bit
 * halves, keeps colours and text settings, and lays out a bar span and percentage text for a given
 * width. Setters return the previous value and call the change callback only after the new value
 * is stored. Marquee mode raises the upper limit (120 for the default range) and moves the
 * position one unit per tick, turning back at either end.
 */
#include "app/text_progress_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(TextProgressModel, PositionsClampToTheRangeAndStepsWrapRoundIt) {
  struct Case {
    const char* what;
    int32_t lower, upper, start, step;
    int32_t (*act)(TextProgressModel&);
    int32_t expected;
  };
  // Wrapping carries the overshoot round. 95 + 10 is 5 past 100 and gives 5. 25 − 10 is 5 under 20
  // and gives 100 − 5 = 95. A step landing exactly on 100 stays there.
  const Case cases[] = {
      {"set beyond the upper bound", 0, 100, 0, 10, [](TextProgressModel& m) { return m.SetPos(150), m.GetPos(); }, 100},
      {"set below the lower bound", 10, 100, 50, 10, [](TextProgressModel& m) { return m.SetPos(-5), m.GetPos(); }, 10},
      {"step past the upper bound wraps", 0, 100, 95, 10, [](TextProgressModel& m) { return m.StepIt(), m.GetPos(); }, 5},
      {"step below the lower bound wraps", 20, 100, 25, -10, [](TextProgressModel& m) { return m.StepIt(), m.GetPos(); }, 95},
      {"step onto the upper bound stays", 0, 100, 90, 10, [](TextProgressModel& m) { return m.StepIt(), m.GetPos(); }, 100},
      {"delta adds and clamps", 0, 100, 40, 10, [](TextProgressModel& m) { return m.DeltaPos(70), m.GetPos(); }, 100},
      {"setters return the previous position", 0, 100, 40, 10, [](TextProgressModel& m) { return m.SetPos(60); }, 40},
      {"step returns the previous position", 0, 100, 95, 10, [](TextProgressModel& m) { return m.StepIt(); }, 95},
  };
  // A fresh model per case keeps any position, range or step from carrying over.
  for (const Case& c : cases) {
    TextProgressModel model;
    model.SetRange32(c.lower, c.upper);
    model.SetPos(c.start);
    model.SetStep(c.step);
    EXPECT_EQ(c.act(model), c.expected) << c.what;
  }
}

TEST(TextProgressModel, RangesArePackedIntoOneValue) {
  TextProgressModel model;
  // The low 16 bits are the lower bound, 5, and the high 16 bits the upper bound, 0x01F4 = 500.
  // The previous default range 0 to 100 comes back packed the same way, as 100 << 16.
  EXPECT_EQ(model.SetRange(0x01F40005u), 100u << 16);  // 5 to 500; returns 0 to 100
  std::pair<int32_t, int32_t> both;
  EXPECT_EQ(model.GetRange(true, &both), 5);
  EXPECT_EQ(both, std::make_pair(5, 500));
  EXPECT_EQ(model.GetRange(false), 500);
  // The previous range 5 to 500 comes back packed. The new upper bound 0x12345 survives only as
  // its low 16 bits, shown by the next SetRange.
  EXPECT_EQ(model.SetRange32(0, 0x12345), 0x01F40005u);
  EXPECT_EQ(model.SetRange(0), 0x23450000u);  // each bound's low 16 bits
  // The range before this call was 0 to 0, so the packed return is 0.
  EXPECT_EQ(model.SetRange(0xFFFF0000u), 0u);
  EXPECT_EQ(model.GetRange(false), 0xFFFF);  // unsigned, not -1
}

TEST(TextProgressModel, ColoursReturnThePreviousValueAndResolveTheDefaultMarker) {
  SystemColours system{.highlight = 1, .buttonFace = 2, .windowText = 3, .window = 4};
  TextProgressModel model(system);
  EXPECT_EQ(model.BarColour(), 1u);
  EXPECT_EQ(model.BackgroundColour(), 2u);
  EXPECT_EQ(model.TextColour(), 3u);
  EXPECT_EQ(model.BarTextColour(), 4u);
  // The first set returns kDefaultColourMarker rather than the system highlight 1, because the bar
  // colour was never set explicitly.
  EXPECT_EQ(model.SetBarColour(0x0000FF), kDefaultColourMarker);
  EXPECT_EQ(model.SetBarColour(0x00FF00), 0x0000FFu);
  EXPECT_EQ(model.BarColour(), 0x00FF00u);
  // ShowText returns the previous setting, which is on by default. Text alignment starts centred.
  EXPECT_EQ(model.ShowText(false), true);
  EXPECT_EQ(model.SetTextAlign(TEXT_ALIGN_RIGHT), TEXT_ALIGN_CENTRE);
}

// The owner repaints on the change notice: what it reads then must already be the new value.
TEST(TextProgressModel, AChangeIsStoredBeforeItIsAnnounced) {
  TextProgressModel model;
  std::vector<uint32_t> seen;
  model.SetChangedCallback([&] { seen.push_back(model.BarColour()); });
  model.SetBarColour(0x0000FF);
  model.SetBarColour(0x00FF00);
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x0000FF, 0x00FF00}));

  std::vector<std::string> texts;
  // Text takes the string to show while the percentage is hidden. At position 50, hiding gives
  // "busy" and showing again gives "50%".
  model.SetChangedCallback([&] { texts.push_back(model.Text("busy")); });
  model.SetPos(50);
  model.ShowText(false);
  model.ShowText(true);
  EXPECT_EQ(texts, (std::vector<std::string>{"50%", "busy", "50%"}));
}

TEST(TextProgressModel, TheBarCoversTheFractionAndTheTextRoundsIt) {
  TextProgressModel model;
  model.SetRange32(0, 200);
  model.SetPos(100);
  // 100 in a range of 0 to 200 is half, so a bar 80 wide covers 0 to 40.
  EXPECT_EQ(model.Layout(80), (ProgressSpan{0, 40}));
  EXPECT_EQ(model.Text(), "50%");
  model.SetPos(199);
  // 199 of 200 is 99.5%, which rounds to 100%.
  EXPECT_EQ(model.Text(), "100%");
  model.SetPos(1);
  EXPECT_EQ(model.Text(), "1%");  // 0.5 rounds up

  model.SetRange32(100, 100);  // empty: nothing drawn
  EXPECT_TRUE(model.EmptyRange());
  // An empty range lays out as a default ProgressSpan.
  EXPECT_EQ(model.Layout(80), (ProgressSpan{}));
}

TEST(TextProgressModel, AMarqueeBlockTravelsBetweenTheLowerBoundAndItsLimit) {
  TextProgressModel model;
  model.SetPos(50);
  EXPECT_TRUE(model.SetMarquee(true, 30));
  EXPECT_EQ(model.Period(), 30);
  EXPECT_EQ(model.Text("window"), "window");  // marquee turns the percentage off
  EXPECT_EQ(model.UpperLimit(), 120);
  model.SetPos(500);
  EXPECT_EQ(model.GetPos(), 120);
  model.SetPos(110);
  EXPECT_EQ(model.Layout(100), (ProgressSpan{90, 100}));  // the block ends at 110%, cut at the edge
  model.SetPos(50);
  // The block is 20 units wide and ends at the position, so 50 gives 30 to 50.
  EXPECT_EQ(model.Layout(100), (ProgressSpan{30, 50}));

  model.SetPos(119);
  std::vector<int32_t> path;
  for (int i = 0; i < 3; ++i) model.MarqueeTick(), path.push_back(model.GetPos());
  model.SetPos(1);
  for (int i = 0; i < 3; ++i) model.MarqueeTick(), path.push_back(model.GetPos());
  // From 119 the position rises to 120 and turns back. From 1 it falls to 0 and turns forward.
  EXPECT_EQ(path, (std::vector<int32_t>{120, 119, 118, 0, 1, 2}));

  // Leaving marquee mode keeps position 2 but brings the limit back to 100, so 500 clamps to 100.
  model.SetMarquee(false, 0);
  EXPECT_EQ(model.GetPos(), 2);
  model.SetPos(500);
  EXPECT_EQ(model.GetPos(), 100);
}

}  // namespace
