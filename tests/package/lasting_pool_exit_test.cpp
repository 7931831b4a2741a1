// A decoding pool that lives until the process exits, as the station's does. A pool thread
// that failed to decipher a piece holds the cipher library's error state for itself; that
// state must go with the thread, or a program whose checks all passed ends with a leak
// report (and, under the leak checker the suite runs with, a failed exit status).
#include <gtest/gtest.h>

#include <atomic>

#include "package/decoded_piece_cache.h"
#include "package/package_image_reader.h"
#include "package/rawprogram_config.h"
#include "support/bounded_wait.h"
#include "support/package_writer.h"

namespace {

constexpr uint64_t kPiece = 4 * 4096;

std::atomic<int> gPiecesStarted{0};

// Made before anything here uses the cipher library, as a station's first run may make
// the station's pool; ended only at exit.
DecodedPieceCache& LastingPool() {
  static DecodedPieceCache pool([] {
    DecodedPieceCache::Limits limits;
    limits.poolPieceStarts = [] { ++gPiecesStarted; };
    return limits;
  }());
  return pool;
}

}  // namespace

TEST(LastingPool, AThreadThatFailedToDecipherLeavesNothingBehindAtExit) {
  DecodedPieceCache& pool = LastingPool();
  PackageManifest manifest;
  manifest.files = {{"system.img", ChunkKind::kCopy, 3}};
  // Every chunk under another file's key: deciphering fails on its padding.
  manifest.tamperEntry = [](FileInfoStruct& entry) { entry.KeyIndex = 4; };
  const auto written = WriteTestPackage(manifest, {{"system.img", TestContent(8 * 4096, 3, false)}});
  ASSERT_NE(written, nullptr);
  RawProgramConfig model;
  PackageImageReader package;
  package.SourceFileName = written->path.string();
  package.RawProgram = &model;
  ASSERT_TRUE(package.PrepareExtractImages());
  const FileInfoStruct* entry = package.GetFileInfo("system.img");
  ASSERT_NE(entry, nullptr);

  // Warmed, the file's first piece is made on a pool thread; once the handle is dropped,
  // no room held means the pool's jobs have ended.
  auto warm = pool.Warm(package.FileReader(), *entry, entry->OriginalLength, kPiece);
  ASSERT_NE(warm, nullptr);
  ASSERT_TRUE(WaitUntil([] { return gPiecesStarted.load() > 0; }));
  warm.reset();
  ASSERT_TRUE(WaitUntil([&] { return pool.HeldBytes() == 0; }));
  EXPECT_EQ(pool.PiecesMade(), 0u) << "no piece of the file can be deciphered";
}
