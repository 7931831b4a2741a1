/*
 * Checks that Utf8ToUtf16 turns UTF-8 into UTF-16, surrogate pairs included, and puts one U+FFFD
 * per byte of an overlong, surrogate, out-of-range or cut-off sequence.
 */
#include "core/base/utf16.h"

#include <gtest/gtest.h>

TEST(Utf8ToUtf16, ConvertsCharactersAndReplacesInvalidBytes) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"abc", u"abc"},
      {"é語", u"é語"},
      {"😀", u"\xD83D\xDE00"},
      {"a\xFF" "b", u"a\xFFFD" "b"},
      {"\xC0\xAF", u"\xFFFD\xFFFD"},          // overlong '/'
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // past U+10FFFF
      {"x\xE2\x82", u"x\xFFFD\xFFFD"},        // cut inside a character
  };
  for (const auto& [utf8, utf16] : cases) EXPECT_EQ(Utf8ToUtf16(utf8), utf16) << utf8;
}

TEST(Utf8ToUtf16, StopsBeforeACharacterThatDoesNotFit) {
  // With room for 2 units, "a" takes 1 and the emoji needs 2 more, so conversion stops at "a"
  // rather than keep half a pair.
  EXPECT_EQ(Utf8ToUtf16("a😀b", 2), u"a");
  EXPECT_EQ(Utf8ToUtf16("a😀b", 3), u"a😀");
  EXPECT_EQ(Utf8ToUtf16("abc", 0), u"");
}
