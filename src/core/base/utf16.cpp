/*
 * Converts UTF-8 to UTF-16 one decoded character at a time, replacing each invalid byte with
 * U+FFFD and stopping before a character that would pass the unit limit.
 */
#include "core/base/utf16.h"

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the character at text[pos], sets `length` to the bytes it takes (1 for an
// invalid byte, which decodes to U+FFFD).
char32_t DecodeOne(std::string_view text, size_t pos, size_t& length) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  length = 1;
  if (lead < 0x80) return lead;
  size_t extra = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    min = 0x10000;
  } else {
    return kReplacement;
  }
  // A sequence cut off by the end of the text becomes U+FFFD for its lead byte alone, and decoding
  // resumes at the next byte.
  if (pos + extra >= text.size()) return kReplacement;
  // Example: lead byte 0xE2 has extra 2, so the mask 0x3F>>2 = 0x0F keeps its payload bits, here
  // 2.
  char32_t cp = lead & (0x3F >> extra);
  for (size_t i = 1; i <= extra; ++i) {
    const auto c = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuation(c)) return kReplacement;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  length = extra + 1;
  return cp;
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view text, size_t maxUnits) {
  std::u16string out;
  out.reserve(text.size() < maxUnits ? text.size() : maxUnits);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = 0;
    const char32_t cp = DecodeOne(text, pos, length);
    const size_t units = cp >= 0x10000 ? 2 : 1;
    // A pair that would pass maxUnits ends the output there, so no lone surrogate is ever written.
    if (out.size() + units > maxUnits) break;
    if (units == 2) {
      // Example: U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD83D and the low
      // unit 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    pos += length;
  }
  return out;
}
