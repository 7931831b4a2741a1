#pragma once
// The Android sparse image format: a file header, then chunks that carry raw data, repeat
// a 4-byte fill value, leave blocks alone, or hold a CRC32. All fields little-endian.
#include <cstdint>

constexpr uint32_t kSparseMagic = 0xED26FF3A;
constexpr uint64_t kSparseHeaderSize = 28;
constexpr uint64_t kSparseChunkHeaderSize = 12;

constexpr uint16_t kChunkTypeRaw = 0xCAC1;
constexpr uint16_t kChunkTypeFill = 0xCAC2;
constexpr uint16_t kChunkTypeDontCare = 0xCAC3;
constexpr uint16_t kChunkTypeCrc32 = 0xCAC4;

struct SparseHeader {
  uint32_t Magic = 0;
  uint16_t MajorVersion = 0;
  uint16_t MinorVersion = 0;
  uint16_t FileHeaderSize = 0;   // at least 28; bytes beyond 28 are skipped
  uint16_t ChunkHeaderSize = 0;  // at least 12; bytes beyond 12 are skipped
  uint32_t BlockSize = 0;
  uint32_t TotalBlocks = 0;
  uint32_t TotalChunks = 0;
  uint32_t ImageChecksum = 0;
};

struct SparseChunkHeader {
  uint16_t ChunkType = 0;
  uint16_t Reserved = 0;
  uint32_t ChunkSize = 0;  // in blocks of the expanded image
  uint32_t TotalSize = 0;  // in bytes of the file, chunk header included
};

SparseHeader DecodeSparseHeader(const uint8_t* bytes);            // 28 bytes
SparseChunkHeader DecodeSparseChunkHeader(const uint8_t* bytes);  // 12 bytes
uint32_t DecodeSparseFillValue(const uint8_t* bytes);            // 4 bytes

// Magic, major version 1, header sizes at least the standard ones, a non-zero block size
// that is a multiple of 4, and a non-zero block count. Minor version, chunk count and
// checksum are not verified.
bool IsAcceptedSparseHeader(const SparseHeader& header);

// Writes `size` bytes of a fill chunk's value repeated, in the image's byte order, as
// they stand in the expanded image.
void RepeatFillValue(uint8_t* dst, uint64_t size, uint32_t value);
