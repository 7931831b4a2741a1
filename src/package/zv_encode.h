#pragma once
// The encoded block: a 112-byte ZVEncodeHeader followed by a payload that is a plain
// copy, LZMA or LZMA2 compressed, or AES-256-CBC enciphered. Package regions and chunks
// and the partition backup files are made of such blocks.
#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the block header is stored little-endian");

enum ZVEncodeType : int32_t { kEncodeCopy = 1, kEncodeCompress = 2, kEncodeEncrypt = 3 };
enum ZVCompressionType : int32_t { kCompressionNone = 1, kCompressionLzma = 2, kCompressionLzma2 = 3 };
enum ZVEncryptionType : int32_t { kEncryptionNone = 1, kEncryptionAes256Cbc = 2 };

constexpr char kZVEncodeMagic[8] = {'Z', 'V', 'E', 'N', 'C', 'O', 'D', 'E'};
constexpr uint32_t kZVKeyLength = 32;
constexpr uint32_t kZVIvLength = 16;
constexpr uint32_t kZVIvOffsetInParams = 32;

struct ZVEncodeHeader {
  char Magic[8];
  int32_t EncodeType;
  int32_t CompressionType;
  int32_t EncryptionType;
  uint32_t Reserved;
  uint64_t OriginalSize;
  uint64_t EncodedSize;
  uint8_t Params[64];  // key and IV, LZMA properties or the LZMA2 settings record
  uint32_t ParamSize1;
  uint32_t ParamSize2;

  uint8_t* Key() { return Params; }
  const uint8_t* Key() const { return Params; }
  uint8_t* Iv() { return Params + kZVIvOffsetInParams; }
  const uint8_t* Iv() const { return Params + kZVIvOffsetInParams; }
  bool HasMagic() const;
};
static_assert(sizeof(ZVEncodeHeader) == 112);

// Encodes *srcSize bytes as the header asks. *dstSize: for compression the capacity of
// dst on entry; for a copy dst holds *srcSize bytes, for encryption *srcSize rounded up
// to the next multiple of 16 plus 16 when already a multiple. On return the payload
// length, and the header completed. A failed compression stores a plain copy and
// succeeds; a failed encryption fails.
bool ZVEncodeBuffer(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                    ZVEncodeHeader* header);

// Decodes *srcSize payload bytes as the header says. *dstSize: the capacity of dst on
// entry (every step refuses output that would not fit), the produced length on return.
bool ZVDecodeBuffer(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                    const ZVEncodeHeader* header);
