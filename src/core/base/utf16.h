#pragma once
// Text is UTF-8 throughout the program; the run log stores it as UTF-16.
#include <cstddef>
#include <string>
#include <string_view>

// Converts `text` to UTF-16, keeping at most `maxUnits` code units and never splitting a
// character (a surrogate pair stays whole). Bytes that are not valid UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text, size_t maxUnits = std::u16string::npos);
