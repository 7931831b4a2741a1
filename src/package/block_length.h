#pragma once
// A block is encoded and decoded whole in one call, and its lengths are 32-bit values in
// the codec libraries: a longer buffer is refused instead of being cut short unnoticed.
#include <cstdint>

constexpr uint64_t kMaxBlockLength = UINT32_MAX;

// True when `length` fits; otherwise writes a message naming `what` to the error stream.
bool CheckBlockLength(uint64_t length, const char* what);

// A capacity beyond the block limit is as good as the limit itself.
inline uint64_t UsableCapacity(uint64_t capacity) {
  return capacity > kMaxBlockLength ? kMaxBlockLength : capacity;
}
