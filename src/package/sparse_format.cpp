/*
 * Decodes the little-endian fields of sparse file headers and chunk headers from raw bytes, checks
 * a file header against the format's basic rules, and expands a fill value into a buffer.
 */
#include "package/sparse_format.h"

#include <cstring>

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

SparseHeader DecodeSparseHeader(const uint8_t* bytes) {
  // Offsets of the 28-byte header: magic at 0, four 16-bit fields at 4 to 10, and four 32-bit
  // fields at 12 to 24.
  return {Le32(bytes),      Le16(bytes + 4),  Le16(bytes + 6),  Le16(bytes + 8), Le16(bytes + 10),
          Le32(bytes + 12), Le32(bytes + 16), Le32(bytes + 20), Le32(bytes + 24)};
}

SparseChunkHeader DecodeSparseChunkHeader(const uint8_t* bytes) {
  return {Le16(bytes), Le16(bytes + 2), Le32(bytes + 4), Le32(bytes + 8)};
}

uint32_t DecodeSparseFillValue(const uint8_t* bytes) { return Le32(bytes); }

bool IsAcceptedSparseHeader(const SparseHeader& header) {
  return header.Magic == kSparseMagic && header.MajorVersion == 1 && header.FileHeaderSize >= kSparseHeaderSize &&
         header.ChunkHeaderSize >= kSparseChunkHeaderSize && header.BlockSize != 0 && header.BlockSize % 4 == 0 &&
         header.TotalBlocks != 0;
}

void RepeatFillValue(uint8_t* dst, uint64_t size, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  // Fewer than 4 bytes take only the value's low bytes. For size 10, the loop then copies 4 bytes
  // (filling up to 8) and 2 bytes (filling up to 10).
  std::memcpy(dst, bytes, size < 4 ? size : 4);
  // Doubles the copied run each time: a few memcpy calls for any size.
  for (uint64_t done = 4; done < size; done *= 2) std::memcpy(dst + done, dst, done < size - done ? done : size - done);
}
