// Real file systems through both sparse readers: an ext4 image made by mke2fs from a folder
// and turned sparse by img2simg expands exactly as simg2img expands it, in pieces no larger
// than the caller asked for, and cut or miscounted copies of it are refused.
#include <gtest/gtest.h>

#include <random>

#include "package/sparse_reader.h"
#include "package/sparse_reader_zvpi.h"
#include "support/external_tool.h"
#include "support/global_log_capture.h"
#include "support/packaged_file.h"
#include "support/sparse_expansion.h"
#include "support/sparse_image_builder.h"
#include "support/temp_dir.h"

namespace {

constexpr uint64_t kPieceSize = 64 * 1024;

void WriteContent(const std::filesystem::path& path, size_t size, uint32_t seed, bool pattern) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = pattern ? static_cast<uint8_t>(0xA0 + i % 4) : static_cast<uint8_t>(rng());
  WriteFileBytes(path, bytes);
}

// A 12 MiB ext4 file system of random files, a repeating pattern (fill chunks), folders and
// a link, made sparse at the file system's block size.
std::vector<uint8_t> MakeExt4SparseImage(const std::filesystem::path& dir, uint32_t blockSize) {
  const auto source = dir / "source";
  std::filesystem::create_directories(source / "etc" / "deep");
  WriteContent(source / "random.bin", 700 * 1024, 1, false);
  WriteContent(source / "pattern.bin", 300 * 1024, 0, true);
  WriteContent(source / "etc" / "small.txt", 1500, 2, false);
  WriteContent(source / "etc" / "deep" / "odd.bin", 3 * blockSize + 17, 3, false);
  std::filesystem::create_symlink("etc/small.txt", source / "link");
  const auto raw = (dir / "ext4.img").string();
  const auto sparse = dir / "ext4.simg";
  EXPECT_EQ(RunExternalTool({"mke2fs", "-q", "-F", "-t", "ext4", "-b", std::to_string(blockSize), "-d",
                             source.string(), raw, "12M"}),
            0);
  EXPECT_EQ(RunExternalTool({"img2simg", raw, sparse.string(), std::to_string(blockSize)}), 0);
  return ReadFileBytes(sparse);
}


// Opens `image` with the loose-file reader or from a package and expands it; with
// `simg2img`, the result must equal that tool's.
int ThroughFileReader(const std::vector<uint8_t>& image, const std::filesystem::path& dir, bool compare) {
  WriteFileBytes(dir / "copy.simg", image);
  SparseReader reader;
  reader.SetPieceSize(kPieceSize);
  if (reader.SetSourceFile(dir.string(), "copy.simg") != kSparseOk) return kSparseFail;
  if (!compare) return ExpandSparse(reader, [](uint64_t, const std::vector<uint8_t>&) {});
  EXPECT_LE(ExpectSameAsSimg2img(reader, dir / "copy.simg"), kPieceSize);
  return kSparseOk;
}

int ThroughPackageReader(const std::vector<uint8_t>& image, const std::filesystem::path& dir, bool compare) {
  PackagedFile package("ext4.simg", std::string(image.begin(), image.end()), ChunkKind::kCopy);
  EXPECT_TRUE(package.Opened());
  SparseReaderZvpi reader;
  reader.SetPieceSize(kPieceSize);
  if (reader.SetSourceFile(&package.reader, "ext4.simg") != kSparseOk) return kSparseFail;
  if (!compare) return ExpandSparse(reader, [](uint64_t, const std::vector<uint8_t>&) {});
  WriteFileBytes(dir / "copy.simg", image);
  EXPECT_LE(ExpectSameAsSimg2img(reader, dir / "copy.simg"), kPieceSize);
  EXPECT_EQ(reader.CheckSha256Final(), kSparseOk);
  return kSparseOk;
}

}  // namespace

TEST(SparseExt4Image, ExpandsThroughBothReadersAsSimg2imgDoesAndRefusesDamagedCopies) {
  GlobalLogCapture log;  // the package reader's refusals log lines of their own
  for (uint32_t blockSize : {4096u, 1024u}) {
    SCOPED_TRACE(blockSize);
    TempDir dir;
    const auto image = MakeExt4SparseImage(dir.Path(), blockSize);
    ASSERT_GT(image.size(), 28u);
    ThroughFileReader(image, dir.Path(), true);
    ThroughPackageReader(image, dir.Path(), true);

    const auto starts = SparseChunkStarts(image);
    ASSERT_EQ(starts.size(), GetLe32(image, 20));
    ASSERT_GE(starts.size(), 4u);
    std::vector<std::pair<const char*, std::vector<uint8_t>>> damaged;
    damaged.emplace_back("cut at a chunk boundary", std::vector<uint8_t>(image.begin(), image.begin() + starts[starts.size() / 2]));
    damaged.emplace_back("cut inside a chunk", std::vector<uint8_t>(image.begin(), image.end() - 1));
    for (auto [name, field, delta] : {std::tuple{"one chunk fewer counted", 20, -1}, {"one chunk more counted", 20, 1},
                                      {"one block more counted", 16, 1}}) {
      auto copy = image;
      PutLe32(copy, field, GetLe32(copy, field) + delta);
      damaged.emplace_back(name, copy);
    }
    for (const auto& [name, copy] : damaged) {
      SCOPED_TRACE(name);
      WriteFileBytes(dir.Path() / "copy.simg", copy);
      EXPECT_NE(RunExternalTool({"simg2img", (dir.Path() / "copy.simg").string(), (dir.Path() / "out").string()}), 0)
          << "simg2img refuses it too";
      EXPECT_EQ(ThroughFileReader(copy, dir.Path(), false), kSparseFail);
      EXPECT_EQ(ThroughPackageReader(copy, dir.Path(), false), kSparseFail);
    }
  }
}
