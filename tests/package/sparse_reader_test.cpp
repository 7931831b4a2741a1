/*
 * Tests SparseReader, which opens a sparse image in a folder with SetSourceFile and then hands it
 * out piece by piece through HasMoreChunks and ReadNextChunk. Each piece is described by
 * ChunkType, OutputOffset, PieceLength and FillValue. Images come either from img2simg, compared
 * against simg2img's expansion, or from SparseImageBuilder, for exact chunk layouts. ReadAllChunks
 * collects every piece so tests can check how chunks split at the piece size, that each chunk kind
 * is passed on, and which damaged images fail with which log lines.
 */
#include "package/sparse_reader.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>

#include "support/external_tool.h"
#include "support/global_log_capture.h"
#include "support/sparse_expansion.h"
#include "support/sparse_image_builder.h"
#include "support/temp_dir.h"

namespace {

// Seeded, so every run builds the same bytes.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }

// Writes `value` low byte first and repeats it every 4 bytes, so 0x11223344 gives 44 33 22 11 44
// 33 and so on.
std::vector<uint8_t> Repeated(uint32_t value, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (i % 4)));
  return bytes;
}

// One ReadNextChunk result as captured; `data` copies the caller's buffer as it stood after the
// call.
struct Piece {
  uint16_t type;
  uint64_t offset;
  uint64_t length;
  std::vector<uint8_t> data;
  uint32_t fillValue;
};

// Every piece as the reader hands it out, don't-care and CRC32 included. A reader that never
// runs out of pieces fails the test instead of hanging it.
int ReadAllChunks(SparseReader& reader, std::vector<Piece>& pieces) {
  std::vector<uint8_t> data(3, 0xEE);  // stale bytes that no piece but a raw one may keep
  while (reader.HasMoreChunks()) {
    if (pieces.size() == 10000) {
      ADD_FAILURE() << "still more pieces after " << pieces.size();
      return kSparseFail;
    }
    // Returns the first failing code at once, keeping the pieces read before it.
    if (int result = reader.ReadNextChunk(data); result != kSparseOk) return result;
    pieces.push_back({reader.ChunkType(), reader.OutputOffset(), reader.PieceLength(), data, reader.FillValue()});
  }
  return kSparseOk;
}

}  // namespace

TEST(SparseReader, ExpandsImg2simgImagesExactlyAsSimg2imgDoes) {
  // A mix of random, zero and repeating runs, read at 4096- and 1024-byte blocks, so img2simg gets
  // runs it need not store as raw data.
  std::vector<uint8_t> mixed = RandomBytes(64 * 1024, 1);
  Append(mixed, std::vector<uint8_t>(1 << 20, 0));
  Append(mixed, Repeated(0x11223344, 256 * 1024));
  Append(mixed, RandomBytes(12 * 1024, 2));
  Append(mixed, std::vector<uint8_t>(8192, 0));
  struct Case {
    const char* name;
    std::vector<uint8_t> raw;
    const char* blockSize;
  };
  const Case cases[] = {
      {"random", RandomBytes(300 * 1024, 3), "4096"},
      {"mixed", mixed, "4096"},
      {"mixed-1k-blocks", mixed, "1024"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.Path() / "in.raw", c.raw);
    ASSERT_EQ(RunExternalTool({"img2simg", (dir.Path() / "in.raw").string(), (dir.Path() / "in.simg").string(),
                               c.blockSize}),
              0);
    SparseReader reader;
    ASSERT_EQ(reader.SetSourceFile(dir.Path().string(), "in.simg"), kSparseOk);
    ExpectSameAsSimg2img(reader, dir.Path() / "in.simg");
  }
}

TEST(SparseReader, ChunksComeInPiecesOfTheCallersSizeAndFillsAreOnlyDescribed) {
  const auto raw = RandomBytes(5 * 4096, 4);
  const auto image = SparseImageBuilder().Raw(raw).Fill(11, 0x01020304).DontCare(7).Bytes();
  TempDir dir;
  WriteFileBytes(dir.Path() / "x.simg", image);
  SparseReader reader;
  reader.SetPieceSize(2 * 4096 + 100);  // whole blocks: two
  ASSERT_EQ(reader.SetSourceFile(dir.Path().string(), "x.simg"), kSparseOk);
  std::vector<Piece> pieces;
  ASSERT_EQ(ReadAllChunks(reader, pieces), kSparseOk);
  // The piece size 8292 holds two 4096-byte blocks. The 5-block raw chunk comes as 2+2+1 blocks (3
  // pieces), the 11-block fill as five 2-block pieces plus one 1-block piece (6 pieces), and the
  // 7-block don't-care as a single piece.
  ASSERT_EQ(pieces.size(), 3u + 6 + 1);
  std::vector<uint8_t> joined;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces[i].offset, i * 8192);
    EXPECT_EQ(pieces[i].length, pieces[i].data.size());
    Append(joined, pieces[i].data);
  }
  EXPECT_EQ(joined, raw);
  for (size_t i = 3; i < 9; ++i) {
    EXPECT_EQ(pieces[i].type, kChunkTypeFill);
    // Fill pieces start after the 20480 raw bytes, 8192 bytes apart; the sixth piece holds the
    // eleventh block alone.
    EXPECT_EQ(pieces[i].offset, raw.size() + (i - 3) * 8192);
    EXPECT_EQ(pieces[i].length, i < 8 ? 8192u : 4096u);
    // A fill piece carries no bytes, only its value, offset and length.
    EXPECT_TRUE(pieces[i].data.empty());
    EXPECT_EQ(pieces[i].fillValue, 0x01020304u);
  }
  EXPECT_EQ(pieces[9].type, kChunkTypeDontCare);
  // The don't-care chunk starts after 5 + 11 blocks and comes whole, though it is 7 blocks long.
  EXPECT_EQ(pieces[9].offset, raw.size() + 11 * 4096);
  EXPECT_EQ(pieces[9].length, 7u * 4096);
}

TEST(SparseReader, BlocksLargerThanThePieceSizeComeOneBlockAPiece) {
  // 1 GiB blocks, far above the piece size: each fill piece is one block, never expanded.
  const auto image = SparseImageBuilder(1u << 30).Fill(2, 7).DontCare(1).Fill(1, 9).Bytes();
  TempDir dir;
  WriteFileBytes(dir.Path() / "x.simg", image);
  SparseReader reader;
  ASSERT_EQ(reader.SetSourceFile(dir.Path().string(), "x.simg"), kSparseOk);
  std::vector<Piece> pieces;
  ASSERT_EQ(ReadAllChunks(reader, pieces), kSparseOk);
  // The 2-block fill comes as two 1-block pieces, so there are four pieces, and the second starts
  // at one block.
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[1].offset, 1ull << 30);
  EXPECT_EQ(pieces[1].length, 1ull << 30);
  EXPECT_EQ(pieces[3].offset, 3ull << 30);
  EXPECT_EQ(pieces[3].fillValue, 9u);
}

TEST(SparseReader, ServesEveryChunkKindAndSkipsLargerHeaders) {
  const auto raw = RandomBytes(8192, 6);
  for (uint16_t chunkHeaderSize : {12, 16}) {
    SCOPED_TRACE(chunkHeaderSize);
    // The file header is 28 or 32 bytes and the chunk header 12 or 16. The reader must skip the
    // extra bytes of the larger headers and still find each chunk.
    const auto image = SparseImageBuilder(4096, chunkHeaderSize == 12 ? 28 : 32, chunkHeaderSize)
                           .Raw(raw)
                           .Crc32()
                           .Fill(3, 0xA1B2C3D4)
                           .DontCare(2)
                           .Raw(std::vector<uint8_t>(4096, 7))
                           .Bytes();
    TempDir dir;
    WriteFileBytes(dir.Path() / "x.simg", image);
    SparseReader reader;
    ASSERT_EQ(reader.SetSourceFile(dir.Path().string(), "x.simg"), kSparseOk);
    std::vector<Piece> pieces;
    ASSERT_EQ(ReadAllChunks(reader, pieces), kSparseOk);
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0].data, raw);
    // The CRC32 chunk is handed out as a piece of its own, with no data.
    EXPECT_EQ(pieces[1].type, kChunkTypeCrc32);
    EXPECT_TRUE(pieces[1].data.empty());
    EXPECT_EQ(pieces[2].offset, 8192u);
    EXPECT_EQ(pieces[2].length, 3u * 4096);
    EXPECT_EQ(pieces[2].fillValue, 0xA1B2C3D4u);
    EXPECT_EQ(pieces[3].type, kChunkTypeDontCare);
    // The last raw chunk follows 2 raw, 3 fill and 2 don't-care blocks, so it starts at block 7.
    EXPECT_EQ(pieces[4].offset, 7u * 4096);
    EXPECT_EQ(pieces[4].data, std::vector<uint8_t>(4096, 7));
    // Every byte of the image, headers included, counts as consumed.
    EXPECT_EQ(reader.BytesConsumed(), image.size());
    EXPECT_FALSE(reader.HasMoreChunks());
  }
}

TEST(SparseReader, MalformedImagesFailWithTheirLogLines) {
  GlobalLogCapture log;
  const auto block = RandomBytes(4096, 7);
  auto badBlockSize = SparseImageBuilder(4096).Raw(block).Bytes();
  // Offset 12 holds the block size; raising its low byte turns 0x1000 into 0x1002.
  badBlockSize[12] = 0x02;  // 4098
  auto truncated = SparseImageBuilder().Raw(block).Raw(block).Bytes();
  // Cuts 100 bytes off the second raw block's data.
  truncated.resize(truncated.size() - 100);
  auto noChunks = SparseImageBuilder().Raw(block).Bytes();
  // Offset 20 holds the chunk count; a count of zero is refused when the image opens.
  PutLe32(noChunks, 20, 0);
  auto trailing = SparseImageBuilder().Raw(block).Bytes();
  // Adds 16 bytes beyond what the counted chunks account for.
  trailing.resize(trailing.size() + 16);
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    bool opens;
    int line;  // 0: no line of its own
    const char* detail = "";
  };
  const Case cases[] = {
      {"header only, 28 bytes", SparseImageBuilder().Bytes(1), false, 0},
      {"block size 4098", badBlockSize, false, 0},
      {"no chunks counted", noChunks, false, 0},
      {"raw length differs", SparseImageBuilder().Chunk(kChunkTypeRaw, 1, 12 + 4095, RandomBytes(4095, 8)).Bytes(),
       true, 164},
      {"raw cut short", truncated, true, 0},
      {"bytes after the counted chunks", trailing, true, 0},
      {"fill length not 4", SparseImageBuilder().Chunk(kChunkTypeFill, 1, 12 + 8, RandomBytes(8, 9)).Bytes(), true,
       179},
      {"total below chunk header", SparseImageBuilder().Chunk(kChunkTypeDontCare, 1, 4, {}).Raw(block).Bytes(), true,
       0},
      {"fill beyond the image", SparseImageBuilder().Raw(block).Fill(2, 0).Bytes(2), true, 174, "(8192)"},
      {"raw beyond the image", SparseImageBuilder().DontCare(1).Raw(block).Bytes(1), true, 160, "(4096)"},
      {"unknown type", SparseImageBuilder().Chunk(0xCAC5, 5, 12, {}).Bytes(1), true, 199},
  };
  std::vector<std::string> expectedLines;
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.Path() / "bad.simg", c.image);
    SparseReader reader;
    if (!c.opens) {
      EXPECT_EQ(reader.SetSourceFile(dir.Path().string(), "bad.simg"), kSparseFail);
      // A refused image must also report no chunks, so a caller that ignores the failure reads
      // nothing.
      EXPECT_FALSE(reader.HasMoreChunks());
      continue;
    }
    ASSERT_EQ(reader.SetSourceFile(dir.Path().string(), "bad.simg"), kSparseOk);
    std::vector<Piece> pieces;
    EXPECT_EQ(ReadAllChunks(reader, pieces), kSparseFail);
    if (c.line == 0) continue;
    // The expected line carries the reader's address, so each case matches only its own reader's
    // line.
    char line[128];
    std::snprintf(line, sizeof line, "LINE_%d ReadNextChunk() this(0x%016" PRIXPTR "),  error", c.line,
                  reinterpret_cast<uintptr_t>(&reader));
    expectedLines.push_back(std::string(line) + c.detail + "\n");
  }
  SparseReader missing;
  // A missing file is refused when opened and logs a line of its own.
  EXPECT_EQ(missing.SetSourceFile(dir.Path().string(), "none.simg"), kSparseFail);
  char line[128];
  std::snprintf(line, sizeof line, "LINE_106 SetSourceFile() this(0x%016" PRIXPTR "),  error\n",
                reinterpret_cast<uintptr_t>(&missing));
  expectedLines.push_back(line);

  // Every expected line must appear in the captured log, in this order.
  ExpectLinesInOrder(log.StopAndRead(), expectedLines);
}
