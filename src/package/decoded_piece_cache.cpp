#include "package/decoded_piece_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>

#include "core/base/background_priority.h"
#include "core/base/time_split.h"
#include "core/base/tool_thread.h"

struct DecodedPieceCache::Series {
  struct Slot {
    bool made = false;     // false while the pool or a row makes it
    bool counted = true;   // its bytes count against the bound
    int makers = 0;        // the pool and rows making it now, each with its own reservation
    bool byPool = false;   // the pool makes it, and no row has taken it over yet
    std::chrono::steady_clock::time_point started;  // when the pool started it
    SharedPiece piece;     // null when it could not be made
  };
  SeriesKey key;
  std::unique_ptr<PackageFileReader::Detached> source;  // the pool's own reader of the file
  bool reading = false;                                 // the pool's reader is busy
  size_t poolPieces = 0;                                // pieces the pool makes now
  std::map<uint64_t, PieceStart> starts;                // where each piece known so far starts
  std::map<uint64_t, Slot> slots;
  std::map<uint64_t, uint64_t> readers;  // each row's current piece
  std::set<uint64_t> warming;            // the readers only warming the file for later
  std::shared_ptr<FileDigestChain> digests;  // of the readers given room for their digests
};

struct DecodedPieceCache::Spares {
  static constexpr uint64_t kMaxBytes = 16ull << 20;
  std::mutex mutex;
  std::vector<std::unique_ptr<DecodedPiece>> pieces;
  uint64_t bytes = 0;

  std::unique_ptr<DecodedPiece> Take(uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = pieces.begin(); it != pieces.end(); ++it) {
      if ((*it)->bytes.size() != size) continue;
      std::unique_ptr<DecodedPiece> piece = std::move(*it);
      pieces.erase(it);
      bytes -= size;
      return piece;
    }
    return nullptr;
  }
  void Keep(DecodedPiece* piece) {
    std::unique_ptr<DecodedPiece> owned(piece);
    std::lock_guard<std::mutex> lock(mutex);
    if (bytes + piece->bytes.size() > kMaxBytes) return;
    bytes += piece->bytes.size();
    pieces.push_back(std::move(owned));
  }
};

struct DecodedPieceCache::Job {
  std::shared_ptr<Series> series;
  uint64_t n = 0;
  PieceStart start;
  std::shared_ptr<DecodedPiece> piece;
};

DecodedPieceCache::Limits DecodedPieceCache::StationLimits() {
  Limits limits;
  limits.threads = std::max(1u, std::thread::hardware_concurrency());
  return limits;
}

DecodedPieceCache::DecodedPieceCache(Limits limits) : limits_(limits), spares_(std::make_shared<Spares>()) {
  for (size_t i = 0; i < std::max<size_t>(limits_.threads, 1); ++i) pool_.push_back(StartToolThread([this] { Work(); }));
}

DecodedPieceCache::~DecodedPieceCache() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : pool_) thread.join();
}

std::unique_ptr<DecodedPieceCache::Reader> DecodedPieceCache::Open(const PackageFileReader& rowReader,
                                                                   uint64_t imageSize, uint64_t pieceSize,
                                                                   uint64_t tailRoom) {
  const FileInfoStruct* entry = rowReader.PsrCurrentFile();
  if (!entry) return nullptr;
  return Join(rowReader, *entry, {imageSize, pieceSize, tailRoom}, [&] { return rowReader.DetachCurrent(); });
}

std::unique_ptr<DecodedPieceCache::Reader> DecodedPieceCache::Warm(const PackageFileReader& rowReader,
                                                                   const FileInfoStruct& entry, uint64_t imageSize,
                                                                   uint64_t pieceSize, uint64_t tailRoom) {
  return Join(rowReader, entry, {imageSize, pieceSize, tailRoom, true}, [&] { return rowReader.DetachFile(entry); });
}

std::unique_ptr<DecodedPieceCache::Reader> DecodedPieceCache::Join(
    const PackageFileReader& rowReader, const FileInfoStruct& entry, const Joining& joining,
    const std::function<std::unique_ptr<PackageFileReader::Detached>()>& detach) {
  struct stat status {};
  if (joining.piece == 0 || ::stat(rowReader.SourceFileName.c_str(), &status) != 0) return nullptr;
  SeriesKey key;
  key.device = status.st_dev;
  key.inode = status.st_ino;
  key.packageSize = static_cast<uint64_t>(status.st_size);
  key.modifiedNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  key.imagesOffset = rowReader.EncodedImagOffset;
  key.fileOffset = entry.Offset;
  key.fileLength = entry.Length;
  key.keyIndex = entry.KeyIndex;
  key.imageSize = joining.image;
  key.pieceSize = joining.piece;
  key.tailRoom = joining.tailRoom;

  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Series>& series = series_[key];
  if (!series) {
    auto made = std::make_shared<Series>();
    made->key = key;
    made->source = detach();
    if (!made->source) {
      series_.erase(key);
      return nullptr;
    }
    made->starts[0] = {{0, entry.KeyIndex}, joining.image};
    made->digests = std::make_shared<FileDigestChain>(limits_.lookahead);
    series = std::move(made);
  }
  const uint64_t id = nextReader_++;
  series->readers[id] = 0;
  if (joining.warming) series->warming.insert(id);
  // The digests the file's chain keeps for a row count against the bound like its pieces;
  // a row that finds no room for them hashes what it sends by itself.
  const bool follows = !joining.warming && Reserve(series->digests->BytesPerRow());
  if (follows) series->digests->Follow(id, 0);
  changed_.notify_all();  // the pool starts on the first pieces
  return std::unique_ptr<Reader>(new Reader(*this, series, id, follows));
}

uint64_t DecodedPieceCache::HeldBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

uint64_t DecodedPieceCache::PeakHeldBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peakHeld_;
}

void DecodedPieceCache::ResetPeakHeldBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  peakHeld_ = held_;
}

uint64_t DecodedPieceCache::PiecesMade() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return made_;
}

DecodedPieceCache::Counters DecodedPieceCache::CountersNow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counters_;
}

void DecodedPieceCache::ResetCounters() {
  std::lock_guard<std::mutex> lock(mutex_);
  counters_ = Counters();
}

// A buffer of the piece size whose bytes are left to the maker: it writes the piece and
// zeros after it.
std::shared_ptr<DecodedPiece> DecodedPieceCache::NewPiece(const Series& series) {
  std::unique_ptr<DecodedPiece> piece = spares_->Take(series.key.pieceSize);
  if (!piece) {
    piece = std::make_unique<DecodedPiece>();
    piece->bytes.resize(series.key.pieceSize);
  }
  static std::atomic<uint64_t> makings{0};
  piece->id = ++makings;
  return std::shared_ptr<DecodedPiece>(piece.release(),
                                       [spares = spares_](DecodedPiece* done) { spares->Keep(done); });
}

bool DecodedPieceCache::Reserve(uint64_t bytes) {
  if (held_ + bytes > limits_.memoryBytes) return false;
  held_ += bytes;
  peakHeld_ = std::max(peakHeld_, held_);
  return true;
}

// A piece is kept while some row is on it or at most `lookahead` pieces before it.
void DecodedPieceCache::Trim(Series& series, std::vector<SharedPiece>* dropped) {
  for (auto it = series.slots.begin(); it != series.slots.end();) {
    const uint64_t n = it->first;
    const bool wanted = std::any_of(series.readers.begin(), series.readers.end(), [&](const auto& reader) {
      return reader.second <= n && n < reader.second + limits_.lookahead;
    });
    if (wanted || !it->second.made || it->second.makers > 0) {
      ++it;
      continue;
    }
    if (it->second.counted) held_ -= series.key.pieceSize;
    dropped->push_back(std::move(it->second.piece));
    it = series.slots.erase(it);
  }
}

DecodedPieceCache::Outcome DecodedPieceCache::Take(Series& series, uint64_t reader, uint64_t n,
                                                   const PieceStart& start, SharedPiece* piece,
                                                   std::shared_ptr<DecodedPiece>* mine,
                                                   std::vector<SharedPiece>* dropped) {
  std::unique_lock<std::mutex> lock(mutex_);
  series.starts.emplace(n, start);
  series.readers[reader] = n;
  Trim(series, dropped);
  changed_.notify_all();  // the pool works ahead of the row's new place
  const auto asked = std::chrono::steady_clock::now();
  bool tookOver = false;
  const Outcome outcome = TakeOrWait(series, n, lock, piece, mine, &tookOver);
  counters_.rowWaitNs += std::chrono::nanoseconds(std::chrono::steady_clock::now() - asked).count();
  if (outcome == Outcome::kMine) ++counters_.rowPieces;
  if (outcome == Outcome::kAlone) ++counters_.alonePieces;
  lock.unlock();
  if (tookOver && limits_.rowTakesOver) limits_.rowTakesOver();
  return outcome;
}

// With the lock held: piece n as soon as it is there, or the row's turn to make it.
DecodedPieceCache::Outcome DecodedPieceCache::TakeOrWait(Series& series, uint64_t n,
                                                         std::unique_lock<std::mutex>& lock, SharedPiece* piece,
                                                         std::shared_ptr<DecodedPiece>* mine, bool* tookOver) {
  for (;;) {
    const auto it = series.slots.find(n);
    if (it == series.slots.end()) {
      if (!Reserve(series.key.pieceSize)) return Outcome::kAlone;
      series.slots[n].makers = 1;
      *mine = NewPiece(series);
      return Outcome::kMine;
    }
    Series::Slot& slot = it->second;
    if (!slot.made && slot.byPool) {
      // The pool makes it at its low priority: wait as long as a free core would take, then
      // make it here rather than wait on a thread the rows may be starving.
      const auto due = slot.started + std::chrono::nanoseconds(2 * poolPieceCpuNs_) + std::chrono::milliseconds(1);
      if (std::chrono::steady_clock::now() >= due) return TakeOver(series, n, mine, tookOver);
      changed_.wait_until(lock, due);
      continue;
    }
    if (!slot.made) {
      changed_.wait(lock);  // being made by a row, never by a phone
      continue;
    }
    if (!it->second.piece) return Outcome::kAlone;
    *piece = it->second.piece;
    return Outcome::kShared;
  }
}

// With the lock held: the row makes piece n beside the pool; whichever is done first
// publishes it, and the other's piece is dropped. The other rows wait for that one. With
// the bound full the row makes it for itself alone, and the piece stays the pool's: a
// row that reaches it later does not wait on the pool either, but takes it over in turn.
DecodedPieceCache::Outcome DecodedPieceCache::TakeOver(Series& series, uint64_t n,
                                                       std::shared_ptr<DecodedPiece>* mine, bool* tookOver) {
  if (!Reserve(series.key.pieceSize)) return Outcome::kAlone;
  Series::Slot& slot = series.slots[n];
  slot.byPool = false;
  ++counters_.takenOver;
  *tookOver = true;
  ++slot.makers;
  *mine = NewPiece(series);
  return Outcome::kMine;
}

SharedPiece DecodedPieceCache::Publish(Series& series, uint64_t n, std::shared_ptr<DecodedPiece> piece,
                                       std::vector<SharedPiece>* dropped) {
  SharedPiece kept;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Series::Slot& slot = series.slots[n];  // kept by its makers until the last has published
    --slot.makers;
    if (slot.made) {  // another maker was first: this one's reservation goes
      held_ -= series.key.pieceSize;
      if (piece) dropped->push_back(std::move(piece));
      kept = slot.piece;
      Trim(series, dropped);
      return kept;
    }
    slot.made = true;
    if (piece) {
      slot.piece = std::move(piece);
      kept = slot.piece;
      ++made_;
    } else {
      slot.counted = false;
      held_ -= series.key.pieceSize;
    }
    Trim(series, dropped);
  }
  changed_.notify_all();
  return kept;
}

void DecodedPieceCache::Leave(const std::shared_ptr<Series>& series, uint64_t reader, bool follows,
                              std::vector<SharedPiece>* dropped) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (follows) {  // its digests go before their room is given back
      series->digests->Unfollow(reader);
      held_ -= series->digests->BytesPerRow();
    }
    series->readers.erase(reader);
    series->warming.erase(reader);
    Trim(*series, dropped);
    const auto it = series_.find(series->key);
    if (series->readers.empty() && it != series_.end() && it->second == series) series_.erase(it);
  }
  changed_.notify_all();
}

// The piece nearest to a row's place that is neither made nor being made, whose start is
// known, while the bound allows it.
bool DecodedPieceCache::PickJob(Job* job) {
  // Rows at work first; a file warmed for later only when no row needs a piece, and only
  // in the first half of the bound, so that it never keeps a row at work from sharing.
  if (!FindJob(false, job) && (held_ * 2 >= limits_.memoryBytes || !FindJob(true, job))) return false;
  if (!Reserve(job->series->key.pieceSize)) {
    job->series.reset();
    return false;
  }
  Series::Slot& slot = job->series->slots[job->n];
  slot.makers = 1;
  slot.byPool = true;
  slot.started = std::chrono::steady_clock::now();
  ++job->series->poolPieces;
  job->series->reading = true;
  job->piece = NewPiece(*job->series);
  return true;
}

// How many pieces of one file the pool makes at once when the nearest missing one is k
// pieces ahead of a row: many when the row is about to need it, one when at least half
// of the lookahead is ready.
size_t DecodedPieceCache::PoolPiecesAllowed(size_t k) const {
  const size_t half = limits_.lookahead / 2;
  return std::clamp<size_t>(half > k ? half - k : 1, 1, std::max<size_t>(limits_.threads, 1));
}

// The piece nearest to the place of a reader that is (or is not) only warming its file,
// neither made nor being made, whose start is known.
bool DecodedPieceCache::FindJob(bool warming, Job* job) {
  size_t best = limits_.lookahead;
  for (auto& [key, series] : series_) {
    if (series->reading) continue;
    for (const auto& [reader, at] : series->readers) {
      if (series->warming.count(reader) != (warming ? 1u : 0u)) continue;
      for (size_t k = 0; k < best; ++k) {
        if (series->slots.count(at + k)) continue;
        const auto start = series->starts.find(at + k);
        if (start == series->starts.end() || start->second.left == 0) break;
        if (series->poolPieces >= PoolPiecesAllowed(k)) break;
        best = k;
        job->series = series;
        job->n = at + k;
        job->start = start->second;
        break;
      }
    }
  }
  return job->series != nullptr;
}

// Reads the piece's chunks in order on the series' reader, tells where the next piece
// starts (so that another thread can read it at once), then expands them here.
void DecodedPieceCache::RunJob(Job& job) {
  thread_local PackagePiece chunks;
  if (limits_.poolPieceStarts) limits_.poolPieceStarts();
  const int64_t cpuBefore = ThreadCpuNs();
  Series& series = *job.series;
  PackageFileReader& reader = series.source->reader;
  const uint64_t want = series.key.Want(job.start.left);
  bool ok = reader.PsrSeek(job.start.position) && reader.PsrReadPiece(&chunks, want) && chunks.plainSize > 0;
  const PieceStart next{reader.PsrTell(), job.start.left - std::min(job.start.left, chunks.plainSize)};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    series.reading = false;
    if (ok) series.starts.emplace(job.n + 1, next);
  }
  changed_.notify_all();
  const char* failure = nullptr;
  DecodedPiece& piece = *job.piece;
  ok = ok && PackageFileReader::ExpandPiece(chunks, piece.bytes.data(), &piece.size, &failure, &piece.chunkSizes);
  if (ok) std::memset(piece.bytes.data() + piece.size, 0, piece.bytes.size() - piece.size);
  piece.next = next;
  std::vector<SharedPiece> dropped;
  PoolPieceDone(series, ThreadCpuNs() - cpuBefore);
  Publish(series, job.n, ok ? std::move(job.piece) : nullptr, &dropped);
}

void DecodedPieceCache::PoolPieceDone(Series& series, int64_t cpuNs) {
  std::lock_guard<std::mutex> lock(mutex_);
  --series.poolPieces;
  ++counters_.poolPieces;
  poolPieceCpuNs_ = (3 * poolPieceCpuNs_ + cpuNs) / 4;
}

void DecodedPieceCache::Work() {
  LowerThisThreadPriority();
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return closing_ || PickJob(&job); });
      if (closing_) return;
    }
    RunJob(job);
  }
}

DecodedPieceCache::Reader::~Reader() {
  std::vector<SharedPiece> dropped;  // freed after the cache's lock is let go
  cache_.Leave(series_, id_, follows_, &dropped);
}

DecodedPieceCache::Outcome DecodedPieceCache::Reader::Take(uint64_t n, const PieceStart& start, SharedPiece* piece,
                                                           std::shared_ptr<DecodedPiece>* mine) {
  // The row has sent the pieces before n: the chain drops the digests it can no longer need.
  if (follows_) series_->digests->Follow(id_, n);
  std::vector<SharedPiece> dropped;
  return cache_.Take(*series_, id_, n, start, piece, mine, &dropped);
}

void DecodedPieceCache::Reader::Tell(uint64_t n, const PieceStart& start) {
  {
    std::lock_guard<std::mutex> lock(cache_.mutex_);
    series_->starts.emplace(n, start);
  }
  cache_.changed_.notify_all();
}

SharedPiece DecodedPieceCache::Reader::Publish(uint64_t n, std::shared_ptr<DecodedPiece> piece) {
  std::vector<SharedPiece> dropped;
  return cache_.Publish(*series_, n, std::move(piece), &dropped);
}

std::shared_ptr<FileDigestChain> DecodedPieceCache::Reader::Digests() const {
  return follows_ ? series_->digests : nullptr;
}

DecodedPieceCache& StationDecodedPieces() {
  static DecodedPieceCache cache(DecodedPieceCache::StationLimits());
  return cache;
}
