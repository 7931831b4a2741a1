/*
 * Tests SplitField, which returns the piece at index among the delimiter-separated pieces. It
 * returns an empty string when the index is past the end or the text is empty, and for any index
 * when the delimiter is empty.
 */
#include "core/base/split_field.h"

#include <gtest/gtest.h>

TEST(SplitField, PicksTheNthPiece) {
  const struct {
    const char* text;
    const char* delimiter;
    uint32_t index;
    const char* piece;
  } cases[] = {
      {"a,b,c", ",", 0, "a"},
      {"a,b,c", ",", 1, "b"},
      {"a,b,c", ",", 2, "c"},
      {"a,b,c", ",", 3, ""},
      {"a,,b", ",", 1, ""},
      {"a,,b", ",", 2, "b"},
      {"a,b,", ",", 1, "b"},
      {"a,b,", ",", 2, ""},  // a trailing delimiter adds no piece
      {",a", ",", 0, ""},
      {",a", ",", 1, "a"},
      {",", ",", 0, ""},
      {",", ",", 1, ""},
      {"x::y", "::", 0, "x"},
      {"x::y", "::", 1, "y"},
      {"a:::b", "::", 1, ":b"},  // occurrences do not overlap
      {"plain", ",", 0, "plain"},
      {"plain", ",", 1, ""},
      {"", ",", 0, ""},
      {"a,b", "", 0, ""},
      {"a,b", ",", 4294967295u, ""},
  };
  // In "a:::b" the first "::" is at offset 1, so piece 1 is ":b". Index 4294967295 is the largest
  // uint32_t and still gives "".
  for (const auto& c : cases) {
    EXPECT_EQ(SplitField(c.text, c.delimiter, c.index), c.piece)
        << '"' << c.text << "\" by \"" << c.delimiter << "\" #" << c.index;
  }
}
