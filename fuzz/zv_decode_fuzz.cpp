// ZVDecodeBuffer on any header and payload: whatever the header says, nothing may be
// written past the capacity given.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/base/console.h"
#include "package/zv_encode.h"

// Only the magic is forced to the expected value; every other header field comes from the input
// unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(ZVEncodeHeader) + 2) return 0;
  ZVEncodeHeader header;
  std::memcpy(&header, data, sizeof header);
  std::memcpy(header.Magic, kZVEncodeMagic, sizeof header.Magic);
  // Two bytes, high byte first, give a capacity below 20000: bytes 0x01 0x00 give 256, and 0xFF
  // 0xFF give 65535 % 20000 = 5535.
  const uint64_t capacity = (static_cast<uint64_t>(data[sizeof header]) << 8 | data[sizeof header + 1]) % 20000;
  const std::vector<uint8_t> payload(data + sizeof header + 2, data + size);
  std::vector<uint8_t> out(capacity);
  uint64_t produced = capacity;
  const uint64_t length = payload.size();
  ScopedConsoleCapture quiet;
  uint8_t none = 0;
  // An empty vector's data() may be null, so the address of a local byte is passed instead.
  if (ZVDecodeBuffer(out.empty() ? &none : out.data(), &produced, payload.empty() ? &none : payload.data(), &length,
                     &header)) {
    // produced enters holding the capacity, so after a success any larger count reports output
    // past the end of the buffer.
    if (produced > capacity) __builtin_trap();
  }
  return 0;
}
