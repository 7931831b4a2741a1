#pragma once
// One-shot LZMA and LZMA2 on liblzma, in the raw stream forms the package and the
// backup files carry. Result and status numbers are those of the LZMA SDK, because
// packages are built with it and our messages print its numbers.
#include <cstdint>

namespace lzma_sdk {
// Result codes.
constexpr int kOk = 0;
constexpr int kErrorData = 1;
constexpr int kErrorMem = 2;
constexpr int kErrorUnsupported = 4;
constexpr int kErrorParam = 5;
constexpr int kErrorInputEof = 6;
constexpr int kErrorOutputEof = 7;
constexpr int kErrorFail = 11;
// Decoder status.
constexpr int kStatusNotSpecified = 0;
constexpr int kStatusFinishedWithMark = 1;
constexpr int kStatusNotFinished = 2;
constexpr int kStatusNeedsMoreInput = 3;
}  // namespace lzma_sdk

// The LZMA encoder settings record stored in a block header after LZMA2 compression.
struct Lzma2EncoderSettings {
  int32_t level;
  uint32_t dictSize;
  int32_t lc;
  int32_t lp;
  int32_t pb;
  int32_t algo;
  int32_t fb;
  int32_t btMode;
  int32_t numHashBytes;
  uint32_t mc;
  uint32_t writeEndMark;
  int32_t numThreads;
  uint64_t reduceSize;
  uint64_t affinity;
};
static_assert(sizeof(Lzma2EncoderSettings) == 64);

// Length of the full LZMA2 settings record; only its first 64 bytes are stored.
constexpr uint32_t kLzma2SettingsRecordSize = 88;
constexpr uint32_t kLzmaPropsSize = 5;

// The fixed settings the encoder writes: level 5, everything else automatic.
Lzma2EncoderSettings DefaultLzma2Settings();

// The LZMA2 dictionary byte these settings lead to, or -1 when lc + lp exceeds 4.
int Lzma2DictionaryByte(const Lzma2EncoderSettings& settings);

// Outcome of a decoder run, in the LZMA SDK's numbers.
struct LzmaDecodeOutcome {
  int result = lzma_sdk::kOk;
  int status = lzma_sdk::kStatusNotSpecified;
};

// Raw LZMA without an end marker; writes the 5 properties bytes to props.
// *dstSize: capacity on entry, compressed length on return.
bool LzmaCompressBuffer(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                        uint8_t* props);

// Raw LZMA2 with DefaultLzma2Settings(); *dstSize as above. Writes its own messages.
bool Lzma2CompressBuffer(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize);

// Raw LZMA, with or without an end marker: decoding stops when the output is full or
// at an end marker; input that ends before either is the input-end error.
LzmaDecodeOutcome LzmaDecodeAny(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, uint64_t srcSize,
                                const uint8_t* props);

// Raw LZMA2 that must end within the output; the dictionary follows from the settings
// record at `settings` (64 bytes). *dstSize: capacity on entry, produced length on return.
bool Lzma2DecompressBuffer(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                           const uint8_t* settings);
