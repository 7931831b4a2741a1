#pragma once
// Argument checks shared by the block codec's functions. A block is encoded and decoded
// whole in one call, and its lengths are 32-bit values in the codec libraries: a longer
// buffer is refused instead of being cut short unnoticed.
#include <cstdint>

constexpr uint64_t kMaxBlockLength = UINT32_MAX;

// True when `length` fits; otherwise writes a message naming `what` to the error stream.
bool CheckBlockLength(uint64_t length, const char* what);

// A capacity beyond the block limit is as good as the limit itself.
inline uint64_t UsableCapacity(uint64_t capacity) {
  return capacity > kMaxBlockLength ? kMaxBlockLength : capacity;
}

// Names the first missing buffer argument ("Input DstBuf is NULL", then the two size
// names given, then the source) on the error stream, in argument order.
bool CheckBufferArgs(const void* dst, const void* dstSize, const void* src, const void* srcSize,
                     const char* dstSizeName, const char* srcSizeName);
