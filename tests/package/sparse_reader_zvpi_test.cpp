#include "package/sparse_reader_zvpi.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>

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

}  // namespace

TEST(SparseReaderZvpi, PackagedImageExpandsLikeSimg2imgAndPassesItsDigest) {
  TempDir dir;
  const std::string image = MakeSparseImage(dir.Path());
  struct Case {
    ChunkKind kind;
    uint64_t windowLimit;
  };
  for (const Case& c : {Case{ChunkKind::kCopy, 0x400000}, Case{ChunkKind::kLzma2, 8192}}) {
    SCOPED_TRACE(c.windowLimit);
    Package package(image, c.kind);
    SparseReaderZvpi reader;
    reader.WindowLimit = c.windowLimit;  // a small window is compacted many times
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
