#include "package/sparse_reader_zvpi.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>

#include "package/decoded_piece_cache.h"
#include "package/package_image_reader.h"
#include "support/external_tool.h"
#include "support/global_log_capture.h"
#include "support/packaged_file.h"
#include "support/sparse_expansion.h"
#include "support/sparse_image_builder.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kImage = "super.simg";

// A sparse image made by img2simg from random, zero and repeating runs.
std::string MakeSparseImage(const std::filesystem::path& folder) {
  std::mt19937 rng(11);
  std::vector<uint8_t> raw;
  for (int i = 0; i < 96 * 1024; ++i) raw.push_back(static_cast<uint8_t>(rng()));
  raw.resize(raw.size() + (2 << 20), 0);
  for (int i = 0; i < 64 * 1024; ++i) raw.push_back(static_cast<uint8_t>(0x5A + (i % 4)));
  for (int i = 0; i < 20 * 1024; ++i) raw.push_back(static_cast<uint8_t>(rng()));
  WriteFileBytes(folder / "in.raw", raw);
  EXPECT_EQ(RunExternalTool({"img2simg", (folder / "in.raw").string(), (folder / kImage).string()}), 0);
  const auto bytes = ReadFileBytes(folder / kImage);
  return {bytes.begin(), bytes.end()};
}

// The image packaged alone, the package opened.
struct Package : PackagedFile {
  Package(const std::string& image, ChunkKind kind, const PackageManifest& base = {})
      : PackagedFile(kImage, image, kind, base) {
    EXPECT_TRUE(Opened());
  }
};

std::string LineOf(int line, const char* op, const void* reader, const char* detail) {
  char text[160];
  std::snprintf(text, sizeof text, "LINE_%d %s() this(0x%016" PRIXPTR "),  error%s\n", line, op,
                reinterpret_cast<uintptr_t>(reader), detail);
  return text;
}

// A sparse image of one raw run of `rawBytes` bytes, several shared pieces long.
std::string MakeLongSparseImage(const std::filesystem::path& folder, size_t rawBytes) {
  const std::string raw = TestContent(rawBytes, 21, true);
  WriteFileBytes(folder / "long.raw", std::vector<uint8_t>(raw.begin(), raw.end()));
  EXPECT_EQ(RunExternalTool({"img2simg", (folder / "long.raw").string(), (folder / kImage).string()}), 0);
  const auto bytes = ReadFileBytes(folder / kImage);
  return {bytes.begin(), bytes.end()};
}

// A second row on a package already written: its own reader of the same package file.
struct SecondRow {
  RawProgramConfig model;
  PackageImageReader reader;
  explicit SecondRow(const PackagedFile& first) {
    reader.SourceFileName = first.reader.SourceFileName;
    reader.RawProgram = &model;
    EXPECT_TRUE(reader.PrepareExtractImages());
  }
};

DecodedPieceCache::Limits TwoThreads() {
  DecodedPieceCache::Limits limits;
  limits.threads = 2;
  return limits;
}

// The package reader's texts and the sparse reader's failure lines, without their prefixes.
std::vector<std::string> FailureTexts(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find("[PsrRead]") != std::string::npos ? line.find("[PsrRead]") : line.find("LINE_");
    if (start != std::string::npos) lines.push_back(line.substr(start));
  }
  return lines;
}

}  // namespace

TEST(SparseReaderZvpi, PackagedImageExpandsLikeSimg2imgAndPassesItsDigest) {
  TempDir dir;
  const std::string image = MakeSparseImage(dir.Path());
  struct Case {
    ChunkKind kind;
    uint64_t windowLimit;
    uint64_t pieceSize;
  };
  // A small window is compacted many times; pieces of a few chunks end inside chunks of the
  // image again and again.
  for (const Case& c : {Case{ChunkKind::kCopy, 0x400000, kSharedPieceBytes}, Case{ChunkKind::kLzma2, 8192, kSharedPieceBytes},
                        Case{ChunkKind::kCopy, 8192, 3 * PackageFileReader::kChunkPlainSize}}) {
    SCOPED_TRACE(testing::Message() << c.windowLimit << " " << c.pieceSize);
    Package package(image, c.kind);
    SparseReaderZvpi reader;
    reader.WindowLimit = c.windowLimit;
    reader.PieceSize = c.pieceSize;
    ASSERT_EQ(reader.SetSourceFile(&package.reader, kImage), kSparseOk);
    ExpectSameAsSimg2img(reader, dir.Path() / kImage);
    EXPECT_EQ(reader.BytesConsumed(), image.size());
    EXPECT_EQ(reader.CheckSha256Final(), kSparseOk);
  }
}

TEST(SparseReaderZvpi, FailuresAreRefusedWithTheirLogLines) {
  GlobalLogCapture log;
  TempDir dir;
  const std::string image = MakeSparseImage(dir.Path());
  std::vector<std::string> expected;

  {  // one byte of raw data changed inside the package: the digest no longer matches
    PackageManifest damaged;
    damaged.tamperInner = [](const std::string&, size_t chunk, std::vector<uint8_t>& inner) {
      if (chunk == 2) inner[sizeof(ZVEncodeHeader) + 100] ^= 1;
    };
    Package package(image, ChunkKind::kCopy, damaged);
    SparseReaderZvpi reader;
    ASSERT_EQ(reader.SetSourceFile(&package.reader, kImage), kSparseOk);
    EXPECT_EQ(ExpandSparse(reader, [](uint64_t, const std::vector<uint8_t>&) {}), kSparseOk);
    EXPECT_EQ(reader.CheckSha256Final(), kSparseFail);
    expected.push_back(LineOf(445, "CheckSha256Final", &reader, "(sha256) "));
  }
  Package package(image, ChunkKind::kCopy);
  {  // a caller that stops early has not loaded the whole file
    SparseReaderZvpi reader;
    ASSERT_EQ(reader.SetSourceFile(&package.reader, kImage), kSparseOk);
    std::vector<uint8_t> chunk;
    ASSERT_EQ(reader.ReadNextChunk(chunk), kSparseOk);
    EXPECT_EQ(reader.CheckSha256Final(), kSparseFail);
    expected.push_back(LineOf(445, "CheckSha256Final", &reader, "(sha256) "));
  }
  {
    SparseReaderZvpi reader;
    EXPECT_EQ(reader.SetSourceFile(nullptr, kImage), kSparseFail);
    expected.push_back(LineOf(254, "SetSourceFile", &reader, "()"));
    EXPECT_EQ(reader.SetSourceFile(&package.reader, ""), kSparseFail);
    expected.push_back(LineOf(254, "SetSourceFile", &reader, "()"));
    EXPECT_EQ(reader.SetSourceFile(&package.reader, "other.simg"), kSparseFail);
    expected.push_back(LineOf(260, "SetSourceFile", &reader, "()"));
  }
  {  // an entry without a length
    PackageManifest damaged;
    damaged.tamperEntry = [](FileInfoStruct& entry) { entry.OriginalLength = 0; };
    Package empty(image, ChunkKind::kCopy, damaged);
    SparseReaderZvpi reader;
    EXPECT_EQ(reader.SetSourceFile(&empty.reader, kImage), kSparseFail);
    expected.push_back(LineOf(265, "SetSourceFile", &reader, "()"));
  }
  {  // a chunk that cannot be read back out of the package
    PackageManifest damaged;
    damaged.tamperInner = [](const std::string&, size_t chunk, std::vector<uint8_t>& inner) {
      if (chunk == 5) inner[0] ^= 0xFF;
    };
    Package broken(image, ChunkKind::kCopy, damaged);
    SparseReaderZvpi reader;
    ASSERT_EQ(reader.SetSourceFile(&broken.reader, kImage), kSparseOk);
    EXPECT_EQ(ExpandSparse(reader, [](uint64_t, const std::vector<uint8_t>&) {}), kSparseFail);
    expected.push_back(LineOf(313, "CheakAndLoad", &reader, ""));
    expected.push_back(LineOf(380, "ReadNextChunk", &reader, ""));
  }
  {  // the file table promises more than the image holds: its chunks end early
    PackageManifest damaged;
    damaged.tamperEntry = [](FileInfoStruct& entry) { entry.OriginalLength += 4096; };
    Package longer(image, ChunkKind::kCopy, damaged);
    SparseReaderZvpi reader;
    ASSERT_EQ(reader.SetSourceFile(&longer.reader, kImage), kSparseOk);
    EXPECT_EQ(ExpandSparse(reader, [](uint64_t, const std::vector<uint8_t>&) {}), kSparseFail);
  }
  {  // the file table ends inside the last chunk header: the window must not read past it
    const size_t lastChunk = SparseChunkStarts({image.begin(), image.end()}).back();
    PackageManifest damaged;
    damaged.tamperEntry = [&](FileInfoStruct& entry) { entry.OriginalLength = static_cast<int64_t>(lastChunk + 6); };
    Package shorter(image, ChunkKind::kCopy, damaged);
    SparseReaderZvpi reader;
    ASSERT_EQ(reader.SetSourceFile(&shorter.reader, kImage), kSparseOk);
    EXPECT_EQ(ExpandSparse(reader, [](uint64_t, const std::vector<uint8_t>&) {}), kSparseFail);
    expected.push_back(LineOf(345, "ReadNextChunkHeader", &reader, ""));
  }

  ExpectLinesInOrder(log.StopAndRead(), expected);
}

// Two rows flashing the same packaged sparse image get it whole, and each decoded piece of
// it is made once for both.
TEST(SparseReaderZvpi, RowsFlashingTheSamePackagedImageShareEachPieceMadeOnce) {
  TempDir dir;
  const std::string image = MakeLongSparseImage(dir.Path(), 3 * (1 << 20) + 200 * 1024);
  DecodedPieceCache cache(TwoThreads());
  Package first(image, ChunkKind::kLzma2);
  SecondRow second(first);
  SparseReaderZvpi rowA, rowB;
  for (SparseReaderZvpi* row : {&rowA, &rowB}) row->SetSharedPieces(&cache);
  ASSERT_EQ(rowA.SetSourceFile(&first.reader, kImage), kSparseOk);
  ASSERT_EQ(rowB.SetSourceFile(&second.reader, kImage), kSparseOk);
  for (SparseReaderZvpi* row : {&rowA, &rowB}) {
    ExpectSameAsSimg2img(*row, dir.Path() / kImage);
    EXPECT_EQ(row->CheckSha256Final(), kSparseOk);
  }
  EXPECT_EQ(cache.PiecesMade(), (image.size() + kSharedPieceBytes - 1) / kSharedPieceBytes);
}

// A chunk that cannot be read fails each row that shares the image where a row reading
// chunk by chunk fails: it has sent every block before the bad chunk, then logs the
// package reader's texts and its own lines. A chunk larger than one load fails the same
// way, with the load's size in the texts.
TEST(SparseReaderZvpi, ADamagedChunkFailsEachSharingRowAfterTheBlocksBeforeIt) {
  TempDir dir;
  const std::string image = MakeLongSparseImage(dir.Path(), 3 * (1 << 20));
  constexpr size_t kBad = 300;  // inside the second piece
  const struct {
    const char* text;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"[PsrRead] Error ZVEncode Header", DamageInnerHeader},
      {"[PsrRead] Decompressed Image Data Failed", DamageCompressedBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PackageManifest damaged;
    damaged.tamperInner = [&](const std::string&, size_t chunk, std::vector<uint8_t>& inner) {
      if (chunk == kBad) c.damage(inner);
    };
    DecodedPieceCache cache(TwoThreads());
    Package first(image, ChunkKind::kLzma2, damaged);
    SecondRow second(first);
    SparseReaderZvpi rowA, rowB;
    GlobalLogCapture log;
    std::vector<std::string> expected;
    for (auto [row, package] : {std::pair{&rowA, &first.reader}, std::pair{&rowB, &second.reader}}) {
      row->SetSharedPieces(&cache);
      row->SetPieceSize(4096);
      ASSERT_EQ(row->SetSourceFile(package, kImage), kSparseOk);
      std::string sent;
      EXPECT_EQ(ExpandSparse(*row, [&](uint64_t offset, const std::vector<uint8_t>& data) {
                  EXPECT_EQ(offset, sent.size());
                  sent.append(data.begin(), data.end());
                }),
                kSparseFail);
      // The image's header and its raw chunk's header come before the blocks.
      const size_t before = (kBad * 4096 - sizeof(SparseHeader) - sizeof(SparseChunkHeader)) / 4096 * 4096;
      EXPECT_EQ(sent.size(), before);
      EXPECT_TRUE(sent == image.substr(sizeof(SparseHeader) + sizeof(SparseChunkHeader), before));
      expected.insert(expected.end(), {std::string(c.text), LineOf(313, "CheakAndLoad", row, ""),
                                       LineOf(380, "ReadNextChunk", row, "")});
    }
    for (std::string& line : expected) line.erase(line.find_last_not_of('\n') + 1);
    EXPECT_EQ(FailureTexts(log.StopAndRead()), expected);
  }
  {  // every chunk twice a load's size: the first load already fails
    PackageManifest larger;
    larger.chunkSize = 8192;
    DecodedPieceCache cache(TwoThreads());
    Package package(image, ChunkKind::kLzma2, larger);
    SparseReaderZvpi row;
    row.SetSharedPieces(&cache);
    GlobalLogCapture log;
    EXPECT_EQ(row.SetSourceFile(&package.reader, kImage), kSparseFail);
    const std::vector<std::string> texts = FailureTexts(log.StopAndRead());
    std::string line313 = LineOf(313, "CheakAndLoad", &row, "");
    line313.pop_back();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "[PsrRead] Error, Input Buffer Size not enough");
    EXPECT_EQ(texts[1], "[PsrRead] Input Buffer Size: 4096, Get Data Size: 8192");
    EXPECT_EQ(texts[2], line313);
  }
}
