/*
 * Compresses and decompresses whole buffers with liblzma's raw LZMA1 and LZMA2 filters, and
 * translates liblzma's return codes into the LZMA SDK's result and status numbers. Both encoders
 * take their options from FastLevel5Options, with the dictionary clipped to the input length, and
 * both go through RawEncode. Both decoders go through RunRawDecoder, with the dictionary clipped
 * to the output capacity. The LZMA decoder takes lc, lp, pb and the dictionary from the 5 props
 * bytes. The LZMA2 decoder takes its dictionary from a stored settings record, by way of
 * Lzma2DictionaryByte and DictionaryFromByte.
 */
#include "package/lzma_codec.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>

#include "core/base/console.h"
#include "package/block_args.h"

namespace {

// 16 MiB. This is also the dictionary size written into the LZMA props bytes.
constexpr uint32_t kDefaultDictionary = 1u << 24;  // level 5
constexpr int kLc = 3;
constexpr int kLp = 0;
constexpr int kPb = 2;
constexpr uint32_t kFastNiceLength = 32;

// The encoder never needs a window longer than its input; the properties it writes
// still name the full dictionary, which every decoder of the stream accepts.
uint32_t EncoderDictionary(uint64_t srcLength) {
  // For example, a 100 KiB input gets a 100 KiB window, and a 64 MiB input is held to 16 MiB. An
  // input below liblzma's minimum dictionary is raised to that minimum.
  return static_cast<uint32_t>(std::clamp<uint64_t>(srcLength, LZMA_DICT_SIZE_MIN, kDefaultDictionary));
}

// The decoder never needs a window longer than its output.
uint32_t DecoderDictionary(uint64_t dictionary, uint64_t capacity) {
  // The cap is raised to the minimum first, so the lower bound given to clamp never exceeds its
  // upper bound, which std::clamp requires.
  const uint64_t cap = std::max<uint64_t>(capacity, LZMA_DICT_SIZE_MIN);
  return static_cast<uint32_t>(std::clamp<uint64_t>(dictionary, LZMA_DICT_SIZE_MIN, cap));
}

// Level 5 with the fast algorithm (hash chain, 5 hash bytes, 32 fast bytes).
lzma_options_lzma FastLevel5Options(uint64_t srcLength) {
  lzma_options_lzma opt;
  // The preset fills every field that the lines below do not override.
  lzma_lzma_preset(&opt, 5);
  opt.dict_size = EncoderDictionary(srcLength);
  opt.lc = kLc;
  opt.lp = kLp;
  opt.pb = kPb;
  opt.mode = LZMA_MODE_FAST;
  opt.mf = LZMA_MF_HC4;
  opt.nice_len = kFastNiceLength;
  opt.depth = 0;
  opt.ext_flags = 0;  // no end marker
  lzma_set_ext_size(opt, 0);
  return opt;
}

int EncoderResult(lzma_ret ret) {
  switch (ret) {
    case LZMA_OK: return lzma_sdk::kOk;
    case LZMA_BUF_ERROR: return lzma_sdk::kErrorOutputEof;
    case LZMA_MEM_ERROR: return lzma_sdk::kErrorMem;
    case LZMA_OPTIONS_ERROR: return lzma_sdk::kErrorParam;
    default: return lzma_sdk::kErrorFail;
  }
}

int RawEncode(lzma_vli filterId, lzma_options_lzma* opt, uint8_t* dst, uint64_t* dstSize, const uint8_t* src,
              uint64_t srcLength) {
  const lzma_filter filters[] = {{filterId, opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  size_t outPos = 0;
  const lzma_ret ret = lzma_raw_buffer_encode(filters, nullptr, src, srcLength, dst, &outPos,
                                              UsableCapacity(*dstSize));
  // *dstSize changes only on success, so after a failure it still holds the capacity.
  if (ret == LZMA_OK) *dstSize = outPos;
  return EncoderResult(ret);
}

void ReportCompressFailure(int code) {
  ConsoleErr() << "Failed to Compress Data\n" << "Error: " << code << "\n";
}

// Runs a raw decoder until it ends, fails or fills the output.
LzmaDecodeOutcome RunRawDecoder(lzma_vli filterId, lzma_options_lzma* opt, uint8_t* dst, uint64_t* dstSize,
                                const uint8_t* src, uint64_t srcLength, bool mustEnd) {
  const lzma_filter filters[] = {{filterId, opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_raw_decoder(&strm, filters);
  strm.next_in = src;
  strm.avail_in = srcLength;
  strm.next_out = dst;
  strm.avail_out = UsableCapacity(*dstSize);
  while (ret == LZMA_OK && (mustEnd || strm.avail_out > 0)) ret = lzma_code(&strm, LZMA_FINISH);
  // These values are read before lzma_end releases the stream's state.
  const bool full = strm.avail_out == 0;
  const bool inputLeft = strm.avail_in > 0;
  const uint64_t produced = strm.total_out;
  lzma_end(&strm);

  LzmaDecodeOutcome out;
  if (ret == LZMA_STREAM_END) {
    out.status = lzma_sdk::kStatusFinishedWithMark;
  } else if ((ret == LZMA_OK || ret == LZMA_BUF_ERROR) && full && !mustEnd) {
    out.status = lzma_sdk::kStatusNotFinished;
  } else if (ret == LZMA_BUF_ERROR && !inputLeft) {
    out = {lzma_sdk::kErrorInputEof, lzma_sdk::kStatusNeedsMoreInput};
  } else if (ret == LZMA_BUF_ERROR) {
    out = {lzma_sdk::kErrorData, lzma_sdk::kStatusNotFinished};  // output full before the end
  } else if (ret == LZMA_MEM_ERROR || ret == LZMA_MEMLIMIT_ERROR) {
    out.result = lzma_sdk::kErrorMem;
  } else if (ret == LZMA_OPTIONS_ERROR) {
    out.result = lzma_sdk::kErrorUnsupported;
  } else {
    out.result = lzma_sdk::kErrorData;
  }
  // *dstSize becomes the produced length only for a kOk result.
  if (out.result == lzma_sdk::kOk) *dstSize = produced;
  return out;
}

uint32_t DictionaryFromByte(int dictByte) {
  // Byte 40 and above stand for the largest dictionary.
  if (dictByte >= 40) return UINT32_MAX;
  // An even byte b gives 2 << (b/2 + 11), and an odd byte gives 3 << (b/2 + 11). For example, byte
  // 0 is 4 KiB, byte 1 is 6 KiB and byte 24 is 16 MiB.
  return (2u | (static_cast<uint32_t>(dictByte) & 1u)) << (dictByte / 2 + 11);
}

uint32_t LevelDictionary(int level) {
  // Levels 0 to 3 give 64 KiB, 256 KiB, 1 MiB and 4 MiB. Levels 4 to 6 give 8, 16 and 32 MiB.
  // Level 7 also gives 32 MiB, and level 8 and above give 64 MiB.
  if (level <= 3) return 1u << (2 * level + 16);
  if (level <= 6) return 1u << (level + 19);
  if (level == 7) return 1u << 25;
  return 1u << 26;
}

}  // namespace

Lzma2EncoderSettings DefaultLzma2Settings() {
  Lzma2EncoderSettings s{};
  s.level = 5;
  s.dictSize = 0;
  // -1 marks these fields as automatic. A reduceSize of UINT64_MAX gives no size hint.
  s.lc = s.lp = s.pb = s.fb = s.btMode = s.numHashBytes = s.numThreads = -1;
  s.algo = 0;
  s.mc = 0;
  s.writeEndMark = 0;
  s.reduceSize = UINT64_MAX;
  s.affinity = 0;
  return s;
}

// Worked case for the defaults: level 5 gives 16 MiB, the reduceSize hint is skipped, and lc 3
// plus lp 0 passes the limit. The loop then returns 24, the first byte whose dictionary reaches 16
// MiB.
int Lzma2DictionaryByte(const Lzma2EncoderSettings& settings) {
  const int level = settings.level < 0 ? 5 : settings.level;
  uint64_t dict = settings.dictSize != 0 ? settings.dictSize : LevelDictionary(level);
  // A size hint shrinks the dictionary, but never below 4 KiB. For example, a reduceSize of 1000
  // against 16 MiB gives 4096, which is byte 0.
  if (settings.reduceSize < (1ull << 32) && settings.reduceSize < dict) {
    dict = std::min<uint64_t>(dict, std::max<uint64_t>(settings.reduceSize, 4096));
  }
  // The record comes from a file: add in 64 bits so that no value can overflow.
  const int64_t lc = settings.lc < 0 ? kLc : settings.lc;
  const int64_t lp = settings.lp < 0 ? kLp : settings.lp;
  if (lc + lp > 4) return -1;
  for (int i = 0; i < 40; ++i) {
    if (dict <= DictionaryFromByte(i)) return i;
  }
  // Reached only for a dictionary above byte 39's 3 GiB.
  return 40;
}

bool LzmaCompressBuffer(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                        uint8_t* props) {
  if (!CheckBufferArgs(dst, dstSize, src, srcSize, "Input DstBufSize", "Input SrcBufSize")) return false;
  if (!props) return ConsoleErr() << "Input OutputProps is NULL\n", false;
  if (!CheckBlockLength(*srcSize, "Input SrcBufSize")) return false;

  // With the constants, the props byte is (2*5+0)*9+3 = 93. Bytes 1 to 4 hold the 16 MiB
  // dictionary in little-endian order, even when EncoderDictionary gives the encoder a smaller
  // window.
  props[0] = static_cast<uint8_t>((kPb * 5 + kLp) * 9 + kLc);
  for (int i = 0; i < 4; ++i) props[1 + i] = static_cast<uint8_t>(kDefaultDictionary >> (8 * i));
  lzma_options_lzma opt = FastLevel5Options(*srcSize);
  const int code = RawEncode(LZMA_FILTER_LZMA1EXT, &opt, dst, dstSize, src, *srcSize);
  if (code == lzma_sdk::kOk) return true;
  ReportCompressFailure(code);
  return false;
}

bool Lzma2CompressBuffer(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize) {
  if (!CheckBlockLength(*srcSize, "Input SrcBufSize")) return false;
  if (Lzma2DictionaryByte(DefaultLzma2Settings()) < 0) {
    ConsoleErr() << "Lzma2 failed to Set Props to Handle\n";
    return false;
  }
  lzma_options_lzma opt = FastLevel5Options(*srcSize);
  const int code = RawEncode(LZMA_FILTER_LZMA2, &opt, dst, dstSize, src, *srcSize);
  // An options error from liblzma gets the props message instead of the generic compression
  // failure.
  if (code == lzma_sdk::kErrorParam) {
    ConsoleErr() << "Lzma2 failed to Set Props to Handle\n";
    return false;
  }
  if (code == lzma_sdk::kOk) return true;
  ReportCompressFailure(code);
  return false;
}

LzmaDecodeOutcome LzmaDecodeAny(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, uint64_t srcSize,
                                const uint8_t* props) {
  // The first props byte packs (pb*5+lp)*9+lc, so it must be below 225. For example, 93 unpacks to
  // lc 3, lp 0 and pb 2.
  if (props[0] >= 9 * 5 * 5) return {lzma_sdk::kErrorUnsupported, lzma_sdk::kStatusNotSpecified};
  uint32_t dict = 0;
  for (int i = 0; i < 4; ++i) dict |= static_cast<uint32_t>(props[1 + i]) << (8 * i);
  lzma_options_lzma opt{};
  opt.lc = props[0] % 9;
  opt.lp = props[0] / 9 % 5;
  opt.pb = props[0] / 45;
  opt.dict_size = DecoderDictionary(dict, *dstSize);
  // Unknown size: the stream may end with a marker or simply stop once the output is full.
  opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(opt, UINT64_MAX);
  return RunRawDecoder(LZMA_FILTER_LZMA1EXT, &opt, dst, dstSize, src, srcSize, false);
}

bool Lzma2DecompressBuffer(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                           const uint8_t* settings) {
  if (!CheckBufferArgs(dst, dstSize, src, srcSize, "Input DstBufSize", "Input SrcBufSize")) return false;
  if (!settings) return ConsoleErr() << "Input InputProps is NULL\n", false;
  if (!CheckBlockLength(*srcSize, "Input SrcBufSize")) return false;

  Lzma2EncoderSettings stored;
  // The record is copied into an aligned struct, so the settings bytes need no alignment. Of its
  // values, only the lc + lp limit is checked.
  std::memcpy(&stored, settings, sizeof stored);
  const int dictByte = Lzma2DictionaryByte(stored);
  if (dictByte < 0) {
    ConsoleErr() << "Lzma2 failed to Set Props to Handle\n";
    return false;
  }
  lzma_options_lzma opt{};
  // Only the dictionary comes from the record; LZMA2 chunks carry their own lc, lp and pb.
  opt.dict_size = DecoderDictionary(DictionaryFromByte(dictByte), *dstSize);
  // mustEnd is true: output that fills before the stream ends is a data error.
  const LzmaDecodeOutcome out = RunRawDecoder(LZMA_FILTER_LZMA2, &opt, dst, dstSize, src, *srcSize, true);
  if (out.result == lzma_sdk::kOk) return true;
  ConsoleErr() << "Failed to DeCompress Data\n" << "Error: " << out.result << "\n" << "Status: " << out.status << "\n";
  return false;
}
