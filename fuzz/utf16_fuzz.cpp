// Any byte string converts to well-formed UTF-16 within the unit limit: no lone
// surrogate, no cut character.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t limit = data[0] * 8u;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::u16string out = Utf8ToUtf16(text, limit);
  if (out.size() > limit) abort();
  for (size_t i = 0; i < out.size(); ++i) {
    const bool high = out[i] >= 0xD800 && out[i] <= 0xDBFF;
    const bool low = out[i] >= 0xDC00 && out[i] <= 0xDFFF;
    if (low) abort();
    if (high && (i + 1 == out.size() || out[i + 1] < 0xDC00 || out[i + 1] > 0xDFFF)) abort();
    if (high) ++i;
  }
  return 0;
}
