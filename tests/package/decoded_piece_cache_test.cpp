#include "package/decoded_piece_cache.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "package/package_file_digest.h"
#include "package/package_image_reader.h"
#include "package/rawprogram_config.h"
#include "package/sha256_hex.h"
#include "package/shared_file_pieces.h"
#include "support/bounded_wait.h"
#include "support/logged_run.h"
#include "support/package_writer.h"

namespace {

constexpr uint64_t kChunk = 4096;
const std::string kFile = "system.img";

DecodedPieceCache::Limits Limits(uint64_t memoryBytes, size_t lookahead = 3) {
  DecodedPieceCache::Limits limits;
  limits.threads = 2;
  limits.memoryBytes = memoryBytes;
  limits.lookahead = lookahead;
  return limits;
}

// One row: its own package reader, the file open, read through the cache.
struct Row {
  RawProgramConfig model;
  PackageImageReader package;
  std::unique_ptr<SharedFilePieces> pieces;
  std::string read;
  std::vector<uint64_t> makings;  // of each piece handed to the row (0: made for itself alone)
  bool done = false;
  bool failed = false;
  // When set, what the row reads is checked as a flashing row checks it.
  std::optional<PackageFileDigest> digest;
  bool digestMatched = true;

  uint64_t pieceSize;
  bool zerosAfterEachPiece = true;  // a piece is followed by zeros up to the piece size

  Row(const WrittenPackage& written, DecodedPieceCache* cache, uint64_t pieceSize, const std::string& file = kFile)
      : pieceSize(pieceSize) {
    package.SourceFileName = written.path.string();
    package.RawProgram = &model;
    EXPECT_TRUE(package.PrepareExtractImages());
    const FileInfoStruct* info = package.GetFileInfo(file);
    EXPECT_TRUE(info && package.FileReader().PsrOpen(file));
    pieces = std::make_unique<SharedFilePieces>(cache, &package.FileReader(), info ? info->OriginalLength : 0,
                                                pieceSize);
  }
  ~Row() {
    pieces.reset();
    package.FileReader().PsrClose();
  }
  // One more piece; false once the file has ended or failed.
  bool Step() {
    if (done) return false;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!pieces->Next(&data, &size)) failed = done = true;
    else if (size == 0) done = true;
    else {
      read.append(reinterpret_cast<const char*>(data), size);
      makings.push_back(pieces->LastTag().pieceId);
      if (digest) digestMatched = digest->Add(data, size, "Row", pieces->LastTag()) && digestMatched;
      const bool zeros = std::all_of(data + size, data + pieceSize, [](uint8_t b) { return b == 0; });
      zerosAfterEachPiece = zerosAfterEachPiece && zeros;
    }
    return !done;
  }
  void ReadToEnd() {
    for (int i = 0; i < 100000 && Step(); ++i) {
    }
  }
};

std::string Sha256Hex(const std::string& bytes) {
  const uint64_t size = bytes.size();
  return CalcSha256Hex(reinterpret_cast<const uint8_t*>(bytes.data()), &size);
}

// A package open as a row opens it, to warm its file before any row reads it.
struct OpenPackage {
  RawProgramConfig model;
  PackageImageReader package;
  const FileInfoStruct* info = nullptr;

  explicit OpenPackage(const WrittenPackage& written) {
    package.SourceFileName = written.path.string();
    package.RawProgram = &model;
    EXPECT_TRUE(package.PrepareExtractImages());
    info = package.GetFileInfo(kFile);
    EXPECT_NE(info, nullptr);
  }
  std::unique_ptr<DecodedPieceCache::Reader> Warm(DecodedPieceCache& cache, uint64_t pieceSize) {
    return info ? cache.Warm(package.FileReader(), *info, info->OriginalLength, pieceSize) : nullptr;
  }
};

// The pool's threads held as they start a piece, as rows at a higher priority can starve
// them, until the test lets them go.
struct HeldPool {
  std::mutex lock;
  std::condition_variable changed;
  bool held = true;
  int holding = 0;

  std::function<void()> Hook() {
    return [this] {
      std::unique_lock guard(lock);
      ++holding;
      changed.notify_all();
      changed.wait(guard, [&] { return !held; });
    };
  }
  bool Holding() { return WaitBounded(lock, changed, [&] { return holding > 0; }); }
  void Release() { ChangeAndNotify(lock, changed, [&] { held = false; }); }
};

std::unique_ptr<WrittenPackage> Package(const std::string& content, ChunkKind kind,
                                        std::function<void(const std::string&, size_t, std::vector<uint8_t>&)>
                                            tamper = {}) {
  PackageManifest manifest;
  manifest.files = {{kFile, kind, 126}};  // its keys wrap around the key map
  manifest.tamperInner = std::move(tamper);
  return WriteTestPackage(manifest, {{kFile, content}});
}

// The nice values of this process's threads other than the caller's.
std::vector<int> OtherThreadsNice() {
  std::vector<int> values;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == std::to_string(::gettid())) continue;
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    for (int i = 3; i <= 19 && fields >> field; ++i) {
      if (i == 19) values.push_back(std::stoi(field));
    }
  }
  return values;
}

// The run log's error messages ("[operation] ...") without their time and thread prefixes.
std::vector<std::string> Messages(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t end = line.find("> ");
    if (end != std::string::npos && line.compare(end + 2, 1, "[") == 0) lines.push_back(line.substr(end + 2));
  }
  return lines;
}

}  // namespace

// Rows reading the same file side by side get it byte for byte, and each piece of a piece
// size is made once for all of them; a row reading in another piece size shares nothing
// with them and still gets its own pieces right.
TEST(DecodedPieceCache, RowsReadingSideBySideShareEachPieceMadeOnce) {
  const std::string content = TestContent(40 * kChunk + 100, 3, true);
  const auto written = Package(content, ChunkKind::kLzma2);
  DecodedPieceCache cache(Limits(64 << 20));
  {
    std::vector<std::unique_ptr<Row>> rows;
    for (int i = 0; i < 3; ++i) rows.push_back(std::make_unique<Row>(*written, &cache, 4 * kChunk));
    rows.push_back(std::make_unique<Row>(*written, &cache, 2 * kChunk));
    for (bool more = true; more;) {
      more = false;
      for (auto& row : rows) more = row->Step() || more;
    }
    for (auto& row : rows) {
      EXPECT_FALSE(row->failed);
      EXPECT_TRUE(row->read == content) << row->read.size() << " bytes read";
      EXPECT_TRUE(row->zerosAfterEachPiece) << "a piece made in a used buffer kept its bytes";
    }
  }
  // 40 whole chunks in pieces of 4 and of 2, each followed by the last short chunk.
  EXPECT_EQ(cache.PiecesMade(), (40 / 4 + 1) + (40 / 2 + 1));
  const DecodedPieceCache::Counters counters = cache.CountersNow();
  EXPECT_GE(counters.poolPieces + counters.rowPieces, cache.PiecesMade()) << "a maker went uncounted";
  EXPECT_EQ(counters.alonePieces, 0u) << "a row made a piece for itself alone in a roomy cache";
  // A piece the pool still makes (a row may have made it first) goes once the pool is done.
  EXPECT_TRUE(WaitUntil([&] { return cache.HeldBytes() == 0; })) << "pieces outlive their rows";
}

// Two packaged files alike in all but their place in the package (length, chunk kind, first
// key) are still two files: rows reading them side by side never get each other's pieces.
TEST(DecodedPieceCache, FilesOfEqualLengthReadByTwoRowsNeverSharePieces) {
  const std::string first = TestContent(12 * kChunk, 5, false), second = TestContent(12 * kChunk, 6, false);
  PackageManifest manifest;
  manifest.files = {{"a.img", ChunkKind::kCopy, 7}, {"b.img", ChunkKind::kCopy, 7}};
  const auto written = WriteTestPackage(manifest, {{"a.img", first}, {"b.img", second}});
  DecodedPieceCache cache(Limits(64 << 20));
  Row a(*written, &cache, 4 * kChunk, "a.img");
  Row b(*written, &cache, 4 * kChunk, "b.img");
  for (bool more = true; more;) {
    more = a.Step();
    more = b.Step() || more;
  }
  EXPECT_FALSE(a.failed || b.failed);
  EXPECT_TRUE(a.read == first) << a.read.size() << " bytes read";
  EXPECT_TRUE(b.read == second) << b.read.size() << " bytes read";
}

// A row far behind the others, and a cache too small for the pool to work ahead, still
// give every row the whole file: what is missing the row makes itself, and the cache
// never holds more than its bound.
TEST(DecodedPieceCache, ARowFarBehindOrAFullCacheReadsAloneWithinTheBound) {
  const std::string content = TestContent(64 * kChunk, 5, true);
  const auto written = Package(content, ChunkKind::kLzma);
  for (const uint64_t bound : {uint64_t{2 * 4 * kChunk}, uint64_t{64} << 20}) {
    SCOPED_TRACE(bound);
    DecodedPieceCache cache(Limits(bound, 6));
    Row first(*written, &cache, 4 * kChunk);
    Row behind(*written, &cache, 4 * kChunk);
    first.ReadToEnd();
    behind.ReadToEnd();
    EXPECT_TRUE(first.read == content);
    EXPECT_TRUE(behind.read == content);
    EXPECT_LE(cache.PeakHeldBytes(), bound);
  }
}

// A file warmed before its row opens it has its first pieces made by the pool while the
// row is busy elsewhere; the row then reads them as its own, each piece made once, and a
// warmed file nobody opens leaves nothing held once its handle is dropped.
TEST(DecodedPieceCache, AWarmedFileHasItsFirstPiecesMadeBeforeItsRowOpensIt) {
  const std::string content = TestContent(40 * kChunk + 100, 6, true);
  const auto written = Package(content, ChunkKind::kLzma2);
  DecodedPieceCache cache(Limits(64 << 20));
  OpenPackage opened(*written);
  auto warm = opened.Warm(cache, 4 * kChunk);
  ASSERT_NE(warm, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return cache.PiecesMade() >= 3; }));
  EXPECT_EQ(cache.PiecesMade(), 3u) << "the pool works the lookahead ahead of the warmed start, no further";
  {
    Row row(*written, &cache, 4 * kChunk);
    warm.reset();  // the row holds the file now
    row.ReadToEnd();
    EXPECT_TRUE(row.read == content);
  }
  EXPECT_EQ(cache.PiecesMade(), 40 / 4 + 1);
  auto unused = opened.Warm(cache, 2 * kChunk);
  unused.reset();
  // A piece the pool took up before the handle went still holds its room until the job
  // ends; no job starts for a file nobody reads any more.
  EXPECT_TRUE(WaitUntil([&] { return cache.HeldBytes() == 0; })) << cache.HeldBytes();
}

// The pool decodes ahead at a lower priority than the rows and the ports' writers, which
// must go on the moment they wake however busy the decoding is.
TEST(DecodedPieceCache, ThePoolsThreadsRunBelowTheRows) {
  const int rows = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  const size_t before = OtherThreadsNice().size();
  DecodedPieceCache cache(Limits(64 << 20));  // two threads
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<int> nice = OtherThreadsNice();
    return std::count_if(nice.begin(), nice.end(), [&](int n) { return n > rows; }) == 2;
  })) << before << " other threads before the cache";
}

// A piece that cannot be made fails every row that reaches it, each with the texts its
// own reader gives for it, as a row reading alone logs them.
TEST(DecodedPieceCache, APieceThatCannotBeMadeFailsEachRowWithItsOwnTexts) {
  const std::string content = TestContent(24 * kChunk, 9, true);
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"inner header", DamageInnerHeader},
      {"compressed bytes", DamageCompressedBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto written = Package(content, ChunkKind::kLzma2, [&](const std::string&, size_t chunk,
                                                                   std::vector<uint8_t>& inner) {
      if (chunk == 13) c.damage(inner);
    });
    Row row(*written, nullptr, 4 * kChunk);
    const LoggedRun alone = RunWithLog([&] {
      row.ReadToEnd();
      return row.failed && row.read == content.substr(0, 12 * kChunk);
    });
    ASSERT_TRUE(alone.result);
    ASSERT_FALSE(Messages(alone.log).empty());
    DecodedPieceCache cache(Limits(64 << 20));
    Row first(*written, &cache, 4 * kChunk);
    Row second(*written, &cache, 4 * kChunk);
    const LoggedRun shared = RunWithLog([&] {
      first.ReadToEnd();
      second.ReadToEnd();
      return first.failed && second.failed && first.read == row.read && second.read == row.read;
    });
    EXPECT_TRUE(shared.result);
    const std::vector<std::string> once = Messages(alone.log);
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Messages(shared.log), twice);
  }
}

// A row whose next piece the pool has been making for longer than a free core would take
// (its threads starved by the rows above them) makes the piece itself instead of waiting
// on it; whichever copy comes second is dropped, and nothing stays held.
TEST(DecodedPieceCache, ARowDoesNotWaitOnAPoolThreadThatMakesNoProgress) {
  const std::string content = TestContent(16 * kChunk + 100, 7, true);
  const auto written = Package(content, ChunkKind::kLzma2);
  HeldPool pool;
  DecodedPieceCache::Limits limits = Limits(64 << 20);
  limits.poolPieceStarts = pool.Hook();
  DecodedPieceCache cache(limits);
  {
    Row row(*written, &cache, 4 * kChunk);
    ASSERT_TRUE(pool.Holding()) << "the pool never started a piece";
    std::atomic<bool> done{false};
    std::thread reading([&] {
      row.ReadToEnd();
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); })) << "the row waited on a pool thread that never went on";
    pool.Release();
    reading.join();
    EXPECT_FALSE(row.failed);
    EXPECT_TRUE(row.read == content);
    const DecodedPieceCache::Counters counters = cache.CountersNow();
    EXPECT_GE(counters.takenOver, 1u);
    EXPECT_GE(counters.rowPieces, counters.takenOver);
    EXPECT_GT(counters.rowWaitNs, 0) << "the row's wait for the stalled pool went uncounted";
  }
  EXPECT_TRUE(WaitUntil([&] { return cache.HeldBytes() == 0; })) << cache.HeldBytes() << " bytes still held";
}

// With the bound full, a row that takes over a piece the stalled pool makes can only make
// it for itself; the piece is still the pool's, and a row that reaches it later takes it
// over in turn instead of waiting on the pool.
TEST(DecodedPieceCache, NoRowWaitsOnAStalledPoolWhenTheBoundIsFull) {
  const std::string content = TestContent(8 * kChunk + 100, 8, true);
  const auto written = Package(content, ChunkKind::kLzma2);
  HeldPool pool;
  DecodedPieceCache::Limits limits = Limits(4 * kChunk);  // room for one piece
  limits.poolPieceStarts = pool.Hook();
  DecodedPieceCache cache(limits);
  OpenPackage opened(*written);
  auto warm = opened.Warm(cache, 4 * kChunk);  // the pool takes the room with the first piece
  ASSERT_TRUE(pool.Holding()) << "the pool never started a piece";
  {
    Row first(*written, &cache, 4 * kChunk);
    Row second(*written, &cache, 4 * kChunk);
    std::atomic<bool> done{false};
    std::thread reading([&] {
      first.ReadToEnd();
      second.ReadToEnd();
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); })) << "a row waited on a pool thread that never went on";
    pool.Release();
    reading.join();
    EXPECT_TRUE(first.read == content && second.read == content);
    EXPECT_LE(cache.PeakHeldBytes(), limits.memoryBytes);
  }
}

// A row that took over a piece the pool then made first sends the pool's copy, the one
// every other row is handed (and the file's digest chain hashes once for all of them),
// not its own copy of the same bytes.
TEST(DecodedPieceCache, ARowThatTookAPieceOverSendsTheFirstCopyMade) {
  const std::string content = TestContent(4 * kChunk + 100, 10, true);
  const auto written = Package(content, ChunkKind::kLzma2);
  HeldPool pool;
  DecodedPieceCache* made = nullptr;
  DecodedPieceCache::Limits limits = Limits(64 << 20, 1);  // the pool makes the row's next piece only
  limits.poolPieceStarts = pool.Hook();
  limits.rowTakesOver = [&] {  // the pool is done with the piece before the row is
    pool.Release();
    EXPECT_TRUE(WaitUntil([&] { return made->PiecesMade() == 1; }));
  };
  DecodedPieceCache cache(limits);
  made = &cache;
  Row first(*written, &cache, 4 * kChunk);
  Row second(*written, &cache, 4 * kChunk);
  ASSERT_TRUE(pool.Holding()) << "the pool never started a piece";
  ASSERT_TRUE(first.Step());
  ASSERT_EQ(cache.CountersNow().takenOver, 1u) << "the row did not take the piece over";
  ASSERT_TRUE(second.Step());
  ASSERT_EQ(first.makings.size(), 1u);
  EXPECT_NE(first.makings[0], 0u);
  EXPECT_EQ(first.makings, second.makings) << "the two rows sent two copies of the piece";
  first.ReadToEnd();
  second.ReadToEnd();
  EXPECT_TRUE(first.read == content && second.read == content);
}

// A long file in pieces of a small payload, read by two rows far apart: the file's digest
// chain keeps the digests near each row, never those of every piece between them, and
// the cache counts them. Each row's file still checks out against its digest.
TEST(DecodedPieceCache, TheDigestsKeptForRowsFarApartStayWithinWhatTheCacheCounts) {
  const std::string content = TestContent(512 * kChunk + 100, 11, false);
  const auto written = Package(content, ChunkKind::kCopy);
  DecodedPieceCache cache(Limits(64 << 20, 3));
  Row ahead(*written, &cache, kChunk);
  Row behind(*written, &cache, kChunk);
  for (Row* row : {&ahead, &behind}) row->digest.emplace(kFile, Sha256Hex(content), content.size());
  ASSERT_TRUE(behind.Step());
  const std::shared_ptr<FileDigestChain> chain = behind.pieces->LastTag().chain;
  ASSERT_NE(chain, nullptr);
  const uint64_t stated = 2 * chain->BytesPerRow();
  uint64_t peak = 0;
  for (Row* row : {&ahead, &behind}) {
    while (row->Step()) peak = std::max(peak, chain->HeldBytes());
  }
  EXPECT_LE(peak, stated);
  EXPECT_TRUE(ahead.read == content && behind.read == content);
  EXPECT_TRUE(ahead.digestMatched && behind.digestMatched);
  EXPECT_EQ(ahead.makings[1], behind.makings[1]) << "the row behind no longer shares the pieces kept for it";
}

// The digests a file's chain keeps for a row count against the bound: with room for one
// row's, the second row hashes what it sends by itself, and both files still check out.
TEST(DecodedPieceCache, ARowWithNoRoomForItsDigestsHashesItsOwnBytes) {
  const std::string content = TestContent(6 * kChunk + 100, 12, false);
  const auto written = Package(content, ChunkKind::kCopy);
  DecodedPieceCache cache(Limits(FileDigestChain(3).BytesPerRow(), 3));
  Row first(*written, &cache, kChunk);
  Row second(*written, &cache, kChunk);
  for (Row* row : {&first, &second}) row->digest.emplace(kFile, Sha256Hex(content), content.size());
  ASSERT_TRUE(first.Step() && second.Step());
  EXPECT_NE(first.pieces->LastTag().chain, nullptr);
  EXPECT_EQ(second.pieces->LastTag().chain, nullptr);
  for (Row* row : {&first, &second}) {
    row->ReadToEnd();
    EXPECT_TRUE(row->read == content && row->digestMatched);
  }
}
