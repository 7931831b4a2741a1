/*
 * Exercises the block encoder and decoder, ZVEncodeBuffer and ZVDecodeBuffer, across a table of
 * kinds: plain copy, compression with none, LZMA or LZMA2, and encryption with none or
 * AES-256-CBC. HeaderFor builds the request header for a kind. Encode runs the encoder into a
 * roomy buffer and trims the result to the reported size. Decode runs the decoder into exactly the
 * room asked for, with a guard byte behind it. The tests check round trips, stored parameters,
 * capacity limits, damaged payloads, header and argument errors, type fallbacks and the 32-bit
 * size limit, matching console error text exactly where the text is fixed.
 */
#include "package/zv_encode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "package/lzma_codec.h"
#include "support/package_writer.h"

using ::testing::HasSubstr;

namespace {

// One row of the kinds table: a trace label and the three type fields copied into a header; the
// sub-type the encode type does not use stays 0.
struct Kind {
  const char* name;
  int32_t encodeType;
  int32_t compressionType;
  int32_t encryptionType;
};

// For AES the first 48 Params bytes get i*7+1 (1, 8, 15, ...) and the key and IV lengths are
// recorded; every other kind gets an otherwise zeroed header, magic included.
ZVEncodeHeader HeaderFor(const Kind& kind) {
  ZVEncodeHeader h{};
  h.EncodeType = kind.encodeType;
  h.CompressionType = kind.compressionType;
  h.EncryptionType = kind.encryptionType;
  if (kind.encryptionType == kEncryptionAes256Cbc) {
    for (int i = 0; i < 48; ++i) h.Params[i] = static_cast<uint8_t>(i * 7 + 1);
    h.ParamSize1 = kZVKeyLength;
    h.ParamSize2 = kZVIvLength;
  }
  return h;
}

// The header as the encoder left it (magic, sizes, possibly rewritten types) and the payload
// trimmed to the size the encoder reported.
struct Encoded {
  ZVEncodeHeader header;
  std::vector<uint8_t> payload;
};

Encoded Encode(ZVEncodeHeader header, const std::string& data) {
  // Twice the input plus 64 bytes leaves room for growth on data that does not compress and for
  // cipher padding; 4096 input bytes get 8256 bytes of room.
  std::vector<uint8_t> payload(data.size() * 2 + 64);
  uint64_t size = payload.size();
  const uint64_t length = data.size();
  // size goes in as the capacity and comes back as the bytes written; the header was taken by
  // value, so the encoder's changes land in the copy returned.
  EXPECT_TRUE(ZVEncodeBuffer(payload.data(), &size, reinterpret_cast<const uint8_t*>(data.data()), &length, &header));
  payload.resize(size);
  return {header, payload};
}

// Decodes with exactly `capacity` bytes of room; the returned text is empty on failure.
bool Decode(const Encoded& e, uint64_t capacity, std::string* out) {
  std::vector<uint8_t> plain(capacity + 1);  // one guard byte past the room given
  plain[capacity] = 0xA5;
  uint64_t size = capacity;
  // Copied because the caller's Encoded is const and reserve must be called on a mutable vector.
  std::vector<uint8_t> payload = e.payload;
  payload.reserve(1);  // an empty payload still has an address
  const uint64_t length = payload.size();
  const bool ok = ZVDecodeBuffer(plain.data(), &size, payload.data(), &length, &e.header);
  EXPECT_EQ(plain[capacity], 0xA5) << "written past the capacity";
  // Only the reported size is taken, so a decoder that reports fewer bytes than the room yields a
  // shorter string.
  if (ok) out->assign(reinterpret_cast<const char*>(plain.data()), size);
  return ok;
}

// Tests pick rows by position (0 copy, 3 LZMA, 4 LZMA2, 5 AES), so reordering this table changes
// what they test.
const Kind kKinds[] = {
    {"copy", kEncodeCopy, 0, 0},
    {"compress none", kEncodeCompress, kCompressionNone, 0},
    {"encrypt none", kEncodeEncrypt, 0, kEncryptionNone},
    {"lzma", kEncodeCompress, kCompressionLzma, 0},
    {"lzma2", kEncodeCompress, kCompressionLzma2, 0},
    {"aes", kEncodeEncrypt, 0, kEncryptionAes256Cbc},
};

}  // namespace

// Inputs run from empty and one byte up to 100000 bytes. The false flag gives data that does not
// compress. Decode gets exactly data.size() bytes of room, so any kind that needs extra output
// room fails here.
TEST(BlockCodec, EveryKindRoundTripsWithExactCapacity) {
  const std::string inputs[] = {"", "x", TestContent(4096, 1, true), TestContent(4096, 2, false),
                                TestContent(100000, 3, true), TestContent(70001, 4, false)};
  for (const Kind& kind : kKinds) {
    for (const std::string& data : inputs) {
      SCOPED_TRACE(std::string(kind.name) + " of " + std::to_string(data.size()) + " bytes");
      const Encoded e = Encode(HeaderFor(kind), data);
      EXPECT_TRUE(e.header.HasMagic());
      EXPECT_EQ(e.header.OriginalSize, data.size());
      EXPECT_EQ(e.header.EncodedSize, e.payload.size());
      EXPECT_EQ(e.header.EncodeType, kind.encodeType);
      EXPECT_EQ(e.header.CompressionType, kind.compressionType);
      EXPECT_EQ(e.header.EncryptionType, kind.encryptionType);
      std::string back;
      ASSERT_TRUE(Decode(e, data.size(), &back));
      EXPECT_EQ(back, data);
    }
  }
}

// LZMA stores five property bytes (ParamSize1 5). LZMA2 stores the whole Lzma2EncoderSettings
// struct, 88 bytes, which is read back field by field.
TEST(BlockCodec, CompressionParametersHaveTheStoredShape) {
  const std::string data = TestContent(9000, 5, true);
  const Encoded lzma = Encode(HeaderFor(kKinds[3]), data);
  const uint8_t props[] = {0x5D, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(std::memcmp(lzma.header.Params, props, sizeof props), 0);
  EXPECT_EQ(lzma.header.ParamSize1, 5u);
  EXPECT_EQ(lzma.header.ParamSize2, 0u);

  // The header is followed directly by payload in files: the encoder stays within its 112 bytes.
  uint8_t headerAndGuard[sizeof(ZVEncodeHeader) + 8];
  // The header and 8 trailing bytes are filled with 0x5A so that any write past
  // sizeof(ZVEncodeHeader) shows in the loop at the end.
  std::memset(headerAndGuard, 0x5A, sizeof headerAndGuard);
  auto* header = reinterpret_cast<ZVEncodeHeader*>(headerAndGuard);
  header->EncodeType = kEncodeCompress;
  header->CompressionType = kCompressionLzma2;
  std::vector<uint8_t> payload(data.size() + 64);
  uint64_t size = payload.size();
  const uint64_t length = data.size();
  ASSERT_TRUE(ZVEncodeBuffer(payload.data(), &size, reinterpret_cast<const uint8_t*>(data.data()), &length, header));
  EXPECT_EQ(header->ParamSize1, 88u);
  EXPECT_EQ(header->ParamSize2, 0u);
  Lzma2EncoderSettings stored;
  std::memcpy(&stored, header->Params, sizeof stored);
  EXPECT_EQ(stored.level, 5);
  EXPECT_EQ(stored.dictSize, 0u);
  EXPECT_EQ(stored.lc, -1);
  EXPECT_EQ(stored.algo, 0);
  EXPECT_EQ(stored.reduceSize, UINT64_MAX);
  EXPECT_EQ(Lzma2DictionaryByte(stored), 24);
  for (size_t i = sizeof(ZVEncodeHeader); i < sizeof headerAndGuard; ++i) EXPECT_EQ(headerAndGuard[i], 0x5A);
}

// Two copies of a 6000-byte block that does not compress: finding the second copy 6000 bytes back
// keeps the output well under 7000 bytes, which a 4 KiB reach could not do.
TEST(BlockCodec, Lzma2ReachesFartherBackThanFourKilobytes) {
  const std::string half = TestContent(6000, 6, false);
  const std::string data = half + half;
  const Encoded e = Encode(HeaderFor(kKinds[4]), data);
  EXPECT_LT(e.payload.size(), 7000u) << "the repeat 6000 bytes back was not found";
  std::string back;
  ASSERT_TRUE(Decode(e, data.size(), &back));
  EXPECT_EQ(back, data);
}

TEST(BlockCodec, DecoderRefusesOutputThatDoesNotFit) {
  const std::string data = TestContent(5000, 7, true);
  for (const Kind& kind : kKinds) {
    // LZMA has no end marker and decodes until the output is full, so too little room is not an
    // error for it.
    if (kind.compressionType == kCompressionLzma) continue;  // stops when full, see below
    SCOPED_TRACE(kind.name);
    ScopedConsoleCapture console;
    const Encoded e = Encode(HeaderFor(kind), data);
    std::string back;
    // One byte less room than the original size must fail for every other kind.
    EXPECT_FALSE(Decode(e, data.size() - 1, &back));
  }
}

// With 1000 bytes of room, decoding succeeds with the first 1000 bytes. With 5001 bytes it runs
// out of input first and prints the codec's error and status numbers before the general message.
TEST(BlockCodec, LzmaWithoutEndMarkerStopsWhenFullAndFailsWhenInputEnds) {
  const std::string data = TestContent(5000, 8, true);
  Encoded e = Encode(HeaderFor(kKinds[3]), data);
  std::string back;
  ASSERT_TRUE(Decode(e, 1000, &back));
  EXPECT_EQ(back, data.substr(0, 1000));

  // More room than the data: the stream ends before the output is full.
  ScopedConsoleCapture console;
  EXPECT_FALSE(Decode(e, data.size() + 1, &back));
  EXPECT_EQ(console.Err(), "Failed to DeCompress Data\nError: 6\nStatus: 3\nFailed to Decompress Data\n");
}

// keep of SIZE_MAX keeps the whole payload through std::min; flipAt 0 inverts the first byte. The
// AES case keeps 33 bytes, which is not a multiple of 16.
TEST(BlockCodec, DamagedPayloadsFailWithTheirMessages) {
  const std::string data = TestContent(5000, 9, true);
  struct Case {
    Kind kind;
    size_t keep;        // payload bytes kept
    int flipAt;         // payload byte inverted, -1 for none
    const char* last;   // the last line written
  };
  const Case cases[] = {
      {kKinds[3], 40, -1, "Failed to Decompress Data\n"},
      {kKinds[3], SIZE_MAX, 0, "Failed to Decompress Data\n"},
      {kKinds[4], 40, -1, "Failed to Decompress Data\n"},
      {kKinds[4], SIZE_MAX, 0, "Failed to Decompress Data\n"},
      {kKinds[5], 33, -1, "Failed to Decrypt Data\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.name);
    ScopedConsoleCapture console;
    Encoded e = Encode(HeaderFor(c.kind), data);
    e.payload.resize(std::min(c.keep, e.payload.size()));
    if (c.flipAt >= 0) e.payload[c.flipAt] ^= 0xFF;
    std::string back;
    EXPECT_FALSE(Decode(e, data.size(), &back));
    EXPECT_THAT(console.Err(), testing::EndsWith(c.last));
  }
}

// Each damage is applied to a valid copy header, so only that change can cause the failure;
// capacity 100 is ample for the 7-byte data.
TEST(BlockCodec, HeaderErrorsAndNullArguments) {
  const std::string data = "payload";
  const Encoded good = Encode(HeaderFor(kKinds[0]), data);
  struct Case {
    const char* name;
    void (*damage)(ZVEncodeHeader&);
    const char* message;
  };
  const Case cases[] = {
      {"magic first byte", [](ZVEncodeHeader& h) { h.Magic[0] = 'z'; }, "Error Encode Magic\n"},
      {"magic last byte", [](ZVEncodeHeader& h) { h.Magic[7] = 'e'; }, "Error Encode Magic\n"},
      {"encode type 0", [](ZVEncodeHeader& h) { h.EncodeType = 0; }, "Error Encode Type: 0\n"},
      {"encode type 4", [](ZVEncodeHeader& h) { h.EncodeType = 4; }, "Error Encode Type: 4\n"},
      {"compression 9", [](ZVEncodeHeader& h) { h.EncodeType = 2, h.CompressionType = 9; },
       "Unknown Compression Type\n"},
      {"encryption 9", [](ZVEncodeHeader& h) { h.EncodeType = 3, h.EncryptionType = 9; },
       "Unknown Encryption Type\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Encoded e = good;
    c.damage(e.header);
    ScopedConsoleCapture console;
    std::string back;
    EXPECT_FALSE(Decode(e, 100, &back));
    EXPECT_EQ(console.Err(), c.message);
  }

  // Each call has exactly one null argument. The second argument is named DstBufSize by the
  // decoder but DstDataSize by the encoder, and the expected text keeps the order of the calls.
  ScopedConsoleCapture console;
  uint8_t buf[16];
  uint64_t size = sizeof buf;
  ZVEncodeHeader h = good.header;
  EXPECT_FALSE(ZVDecodeBuffer(nullptr, &size, buf, &size, &h));
  EXPECT_FALSE(ZVDecodeBuffer(buf, nullptr, buf, &size, &h));
  EXPECT_FALSE(ZVDecodeBuffer(buf, &size, buf, &size, nullptr));
  EXPECT_FALSE(ZVEncodeBuffer(buf, nullptr, buf, &size, &h));
  EXPECT_FALSE(ZVEncodeBuffer(buf, &size, buf, nullptr, &h));
  EXPECT_EQ(console.Err(),
            "Input DstBuf is NULL\nInput DstBufSize is NULL\nInput ZVEncodeHeader is NULL\n"
            "Input DstDataSize is NULL\nInput SrcDataSize is NULL\n");
}

// An encryption sub-type of 7 falls back to AES and the header is rewritten. The 3008-byte payload
// is 3000 rounded up to a multiple of 16 (188 × 16).
TEST(BlockCodec, EncoderTypeHandling) {
  const std::string data = TestContent(3000, 10, true);
  // Unknown sub-types fall back to the defaults and say so.
  {
    ScopedConsoleCapture console;
    ZVEncodeHeader h = HeaderFor(kKinds[5]);
    h.EncryptionType = 7;
    const Encoded e = Encode(h, data);
    EXPECT_EQ(console.Err(), "Unknown Encryption Type, using default\n");
    EXPECT_EQ(e.header.EncryptionType, kEncryptionAes256Cbc);
    EXPECT_EQ(e.payload.size(), 3008u);
  }
  {
    ScopedConsoleCapture console;
    // Compression sub-type 7 falls back to LZMA.
    const Encoded e = Encode(HeaderFor({"", kEncodeCompress, 7, 0}), data);
    EXPECT_EQ(console.Err(), "Unknown Compression Type, using default\n");
    EXPECT_EQ(e.header.CompressionType, kCompressionLzma);
  }
  // An invalid encode type changes nothing in the header.
  for (int32_t type : {0, 4}) {
    ScopedConsoleCapture console;
    ZVEncodeHeader h{};
    h.EncodeType = type;
    const ZVEncodeHeader before = h;
    uint8_t dst[64];
    uint64_t size = sizeof dst;
    const uint64_t length = 5;
    EXPECT_FALSE(ZVEncodeBuffer(dst, &size, reinterpret_cast<const uint8_t*>("abcde"), &length, &h));
    // The whole header is compared byte for byte, so on this path not even the magic or the sizes
    // may be written.
    EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0);
    EXPECT_EQ(console.Err(), "Error Encode Type: " + std::to_string(type) + "\n");
  }
}

// The destination is exactly the input size. The compressed form does not fit, so the encoder
// stores a copy and rewrites CompressionType to None. With one byte less, not even the copy fits.
TEST(BlockCodec, CompressionThatDoesNotFitFallsBackToAPlainCopy) {
  const std::string data = TestContent(4096, 11, false);  // does not compress
  for (int32_t compression : {kCompressionLzma, kCompressionLzma2}) {
    ScopedConsoleCapture console;
    ZVEncodeHeader h{};
    h.EncodeType = kEncodeCompress;
    h.CompressionType = compression;
    std::vector<uint8_t> dst(data.size());
    uint64_t size = dst.size();
    const uint64_t length = data.size();
    ASSERT_TRUE(ZVEncodeBuffer(dst.data(), &size, reinterpret_cast<const uint8_t*>(data.data()), &length, &h));
    EXPECT_EQ(h.CompressionType, kCompressionNone);
    EXPECT_EQ(size, data.size());
    EXPECT_EQ(std::string(dst.begin(), dst.end()), data);
    EXPECT_THAT(console.Err(), HasSubstr("Failed to Compress Data\n"));

    // Without room for the copy either, the block cannot be stored at all.
    h = {};
    h.EncodeType = kEncodeCompress;
    h.CompressionType = compression;
    size = dst.size() - 1;
    EXPECT_FALSE(ZVEncodeBuffer(dst.data(), &size, reinterpret_cast<const uint8_t*>(data.data()), &length, &h));
  }
}

TEST(BlockCodec, FailedEncryptionIsNeverStoredInTheClear) {
  // The cipher refuses buffers of 2 GiB or more before it reads them.
  ScopedConsoleCapture console;
  ZVEncodeHeader h = HeaderFor(kKinds[5]);
  uint8_t src[16] = {};
  uint8_t dst[64];
  uint64_t size = sizeof dst;
  // 3 << 30 is 3221225472 bytes: past 2 GiB but under 2^32, so the 32-bit size check does not
  // reject it first. After the failure the type must still be AES.
  const uint64_t length = 3ull << 30;
  EXPECT_FALSE(ZVEncodeBuffer(dst, &size, src, &length, &h));
  EXPECT_EQ(h.EncryptionType, kEncryptionAes256Cbc);
  EXPECT_THAT(console.Err(), HasSubstr("Failed to Encrypt Data\n"));
}

TEST(BlockCodec, SizesBeyondThirtyTwoBitsAreRefused) {
  uint8_t buf[16] = {};
  // 2^32 + 5 is 4294967301, six above the limit of 4294967295.
  const uint64_t huge = (1ull << 32) + 5;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ScopedConsoleCapture console;
    ZVEncodeHeader h = HeaderFor(kind);
    uint64_t size = sizeof buf;
    EXPECT_FALSE(ZVEncodeBuffer(buf, &size, buf, &huge, &h));
    // The magic is set so the decoder gets past its magic check to the size check; HeaderFor
    // leaves the magic zeroed, and the failed encode did not write it.
    std::memcpy(h.Magic, kZVEncodeMagic, 8);
    EXPECT_FALSE(ZVDecodeBuffer(buf, &size, buf, &huge, &h));
    EXPECT_EQ(console.Err(), "Input SrcDataSize too large: 4294967301, limit: 4294967295\n"
                             "Input SrcDataSize too large: 4294967301, limit: 4294967295\n");
  }
}
