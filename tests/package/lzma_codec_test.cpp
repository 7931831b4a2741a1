/*
 * Checks that Lzma2DictionaryByte turns encoder settings into the LZMA2 dictionary byte. Each case
 * starts from DefaultLzma2Settings and changes one field. A result of -1 is expected when lc plus
 * lp is above 4, including when the sum would overflow an int.
 */
#include "package/lzma_codec.h"

#include <gtest/gtest.h>

#include <climits>

TEST(LzmaCodec, Lzma2DictionaryByteFollowsTheStoredSettings) {
  struct Case {
    const char* name;
    void (*change)(Lzma2EncoderSettings&);
    int dictByte;
  };
  // Byte b stands for (2 | (b & 1)) << (b / 2 + 11) bytes, and the expected byte is the smallest
  // that covers the size asked for. For example, 2 MiB + 1 rounds up to 19, which is 3 << 20
  // bytes. A reduce size of 5000 gives 1, which is 6144 bytes.
  const Case cases[] = {
      {"the encoder's settings", [](Lzma2EncoderSettings&) {}, 24},
      {"negative level counts as 5", [](Lzma2EncoderSettings& s) { s.level = -3; }, 24},
      {"level 0", [](Lzma2EncoderSettings& s) { s.level = 0; }, 8},
      {"level 3", [](Lzma2EncoderSettings& s) { s.level = 3; }, 20},
      {"level 7", [](Lzma2EncoderSettings& s) { s.level = 7; }, 26},
      {"level 9", [](Lzma2EncoderSettings& s) { s.level = 9; }, 28},
      {"odd dictionary", [](Lzma2EncoderSettings& s) { s.dictSize = 3u << 20; }, 19},
      {"dictionary just above a step", [](Lzma2EncoderSettings& s) { s.dictSize = (2u << 20) + 1; }, 19},
      {"largest dictionary", [](Lzma2EncoderSettings& s) { s.dictSize = UINT32_MAX; }, 40},
      {"small reduce size", [](Lzma2EncoderSettings& s) { s.reduceSize = 5000; }, 1},
      {"tiny reduce size keeps 4 KiB", [](Lzma2EncoderSettings& s) { s.reduceSize = 10; }, 0},
      {"reduce size of 4 GiB is unknown", [](Lzma2EncoderSettings& s) { s.reduceSize = 1ull << 32; }, 24},
      {"lc + lp above 4", [](Lzma2EncoderSettings& s) { s.lc = 4, s.lp = 1; }, -1},
      {"lc + lp that would overflow", [](Lzma2EncoderSettings& s) { s.lc = INT_MAX, s.lp = INT_MAX; }, -1},
  };
  for (const Case& c : cases) {
    Lzma2EncoderSettings s = DefaultLzma2Settings();
    c.change(s);
    EXPECT_EQ(Lzma2DictionaryByte(s), c.dictByte) << c.name;
  }
}
