#include "package/sparse_reader_zvpi.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>

#include "package/package_image_reader.h"
#include "package/rawprogram_config.h"
#include "support/external_tool.h"
#include "support/global_log_capture.h"
#include "support/package_writer.h"
#include "support/sparse_expansion.h"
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

struct Package {
  std::unique_ptr<WrittenPackage> written;
  RawProgramConfig model;
  PackageImageReader reader;

  Package(const std::string& image, ChunkKind kind, const PackageManifest& base = {}) {
    PackageManifest manifest = base;
    manifest.files = {{kImage, kind, 3, true}};
    written = WriteTestPackage(manifest, {{kImage, image}});
    reader.SourceFileName = written->path.string();
    reader.RawProgram = &model;
    EXPECT_TRUE(reader.PrepareExtractImages());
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
  {  // the file table promises more than the package holds
    PackageManifest damaged;
    damaged.tamperEntry = [](FileInfoStruct& entry) { entry.OriginalLength += 4096; };
    Package longer(image, ChunkKind::kCopy, damaged);
    SparseReaderZvpi reader;
    ASSERT_EQ(reader.SetSourceFile(&longer.reader, kImage), kSparseOk);
    std::vector<uint8_t> chunk;
    int result = kSparseOk;
    for (uint32_t i = 0; result == kSparseOk && i <= reader.Header().TotalChunks; ++i) result = reader.ReadNextChunk(chunk);
    EXPECT_EQ(result, kSparseFail);
    expected.push_back(LineOf(345, "ReadNextChunkHeader", &reader, ""));
  }

  ExpectLinesInOrder(log.StopAndRead(), expected);
}
