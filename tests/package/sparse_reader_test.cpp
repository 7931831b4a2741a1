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

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }

std::vector<uint8_t> Repeated(uint32_t value, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (i % 4)));
  return bytes;
}

struct Piece {
  uint16_t type;
  uint64_t offset;
  std::vector<uint8_t> data;
};

// Every chunk as the reader hands it out, don't-care and CRC32 included (with no data).
int ReadAllChunks(SparseReader& reader, std::vector<Piece>& pieces) {
  while (reader.HasMoreChunks()) {
    std::vector<uint8_t> data;
    if (int result = reader.ReadNextChunk(data); result != kSparseOk) return result;
    pieces.push_back({reader.ChunkType(), reader.OutputOffset(), data});
  }
  return kSparseOk;
}

}  // namespace

TEST(SparseReader, ExpandsImg2simgImagesExactlyAsSimg2imgDoes) {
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

TEST(SparseReader, FillChunkAbove512MiBComesInBoundedPiecesAtTheirOffsets) {
  TempDir dir;
  const uint64_t size = 520ull << 20;
  const auto head = RandomBytes(40960, 4);
  const auto tail = RandomBytes(8192, 5);
  {
    std::FILE* raw = std::fopen((dir.Path() / "big.raw").c_str(), "wb");
    ASSERT_NE(raw, nullptr);
    std::fwrite(head.data(), 1, head.size(), raw);
    std::fseek(raw, static_cast<long>(size - tail.size()), SEEK_SET);  // a hole: costs no disk
    std::fwrite(tail.data(), 1, tail.size(), raw);
    std::fclose(raw);
  }
  ASSERT_EQ(RunExternalTool({"img2simg", (dir.Path() / "big.raw").string(), (dir.Path() / "big.simg").string()}), 0);
  ASSERT_LT(std::filesystem::file_size(dir.Path() / "big.simg"), 100u * 1024);

  SparseReader reader;
  ASSERT_EQ(reader.SetSourceFile(dir.Path().string(), "big.simg"), kSparseOk);
  std::vector<Piece> pieces;
  ASSERT_EQ(ReadAllChunks(reader, pieces), kSparseOk);
  ASSERT_EQ(pieces.size(), 4u);  // raw head, the fill in two pieces, raw tail
  EXPECT_EQ(pieces[1].type, kChunkTypeFill);
  EXPECT_EQ(pieces[1].offset, head.size());
  EXPECT_EQ(pieces[1].data.size(), SparseReader::kMaxPieceSize);
  EXPECT_EQ(pieces[2].offset, head.size() + SparseReader::kMaxPieceSize);
  EXPECT_EQ(pieces[2].offset + pieces[2].data.size(), size - tail.size());
  pieces.clear();

  ASSERT_EQ(reader.SetSourceFile(dir.Path().string(), "big.simg"), kSparseOk);
  ExpectSameAsSimg2img(reader, dir.Path() / "big.simg");
}

TEST(SparseReader, ServesEveryChunkKindAndSkipsLargerHeaders) {
  const auto raw = RandomBytes(8192, 6);
  for (uint16_t chunkHeaderSize : {12, 16}) {
    SCOPED_TRACE(chunkHeaderSize);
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
    EXPECT_EQ(pieces[1].type, kChunkTypeCrc32);
    EXPECT_EQ(pieces[2].offset, 8192u);
    EXPECT_EQ(pieces[2].data, Repeated(0xA1B2C3D4, 3 * 4096));
    EXPECT_EQ(pieces[3].type, kChunkTypeDontCare);
    EXPECT_EQ(pieces[4].offset, 7u * 4096);
    EXPECT_EQ(pieces[4].data, std::vector<uint8_t>(4096, 7));
    EXPECT_EQ(reader.BytesConsumed(), image.size());
    EXPECT_FALSE(reader.HasMoreChunks());
  }
}

TEST(SparseReader, MalformedImagesFailWithTheirLogLines) {
  GlobalLogCapture log;
  const auto block = RandomBytes(4096, 7);
  auto badBlockSize = SparseImageBuilder(4096).Raw(block).Bytes();
  badBlockSize[12] = 0x02;  // 4098
  auto truncated = SparseImageBuilder().Raw(block).Raw(block).Bytes();
  truncated.resize(truncated.size() - 100);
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
      {"raw length differs", SparseImageBuilder().Chunk(kChunkTypeRaw, 1, 12 + 4095, RandomBytes(4095, 8)).Bytes(),
       true, 164},
      {"raw cut short", truncated, true, 0},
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
      continue;
    }
    ASSERT_EQ(reader.SetSourceFile(dir.Path().string(), "bad.simg"), kSparseOk);
    std::vector<Piece> pieces;
    EXPECT_EQ(ReadAllChunks(reader, pieces), kSparseFail);
    if (c.line == 0) continue;
    char line[128];
    std::snprintf(line, sizeof line, "LINE_%d ReadNextChunk() this(0x%016" PRIXPTR "),  error", c.line,
                  reinterpret_cast<uintptr_t>(&reader));
    expectedLines.push_back(std::string(line) + c.detail + "\n");
  }
  SparseReader missing;
  EXPECT_EQ(missing.SetSourceFile(dir.Path().string(), "none.simg"), kSparseFail);
  char line[128];
  std::snprintf(line, sizeof line, "LINE_106 SetSourceFile() this(0x%016" PRIXPTR "),  error\n",
                reinterpret_cast<uintptr_t>(&missing));
  expectedLines.push_back(line);

  ExpectLinesInOrder(log.StopAndRead(), expectedLines);
}
