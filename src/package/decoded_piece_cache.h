#pragma once
// Pieces of packaged files, decoded once for every row of a station. When several phones
// are flashed from the same package, each piece (its chunks deciphered and expanded) is
// made once and handed to every row that reads it: one pool of decoding threads, sized to
// the cores and shared by all rows, works ahead of each row, below the rows' own priority
// (a port's writer that wakes must not wait for a core behind the decoding).
//
// Memory is bounded for the whole station (64 MiB by default): a piece is kept only while
// some row reading its file is at most `lookahead` pieces before it, and no piece is made
// beyond the bound. The digests that a file's chain keeps for each row count against it
// too. A row whose next piece is neither made nor being made makes it itself
// (kept for the others while the bound allows it, else for itself alone), so no row ever
// waits for another row or for a slow phone; nor for long on the pool: a piece the pool
// takes much longer to make than a free core would (its threads starved by the rows at
// their higher priority) is made by the row that needs it. The pool paces itself: it runs
// many threads for a row only while the row's next pieces are missing, and one at a time
// once half of its lookahead is ready, so that its threads do not wake in bursts beside
// a row held to its link's pace. Failures are never shared: a piece the pool
// could not make is made again by each row that reaches it, which then logs its own texts.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "package/file_digest_chain.h"
#include "package/package_file_reader.h"

// Where a piece starts: its first chunk, and the plain bytes the file still holds there.
struct PieceStart {
  PackagePosition position;
  uint64_t left = 0;
};

struct DecodedPiece {
  std::vector<uint8_t> bytes;  // the piece, then zeros up to the piece size
  uint64_t size = 0;
  std::vector<uint32_t> chunkSizes;  // the plain bytes of each of its chunks
  PieceStart next;                   // where the next piece starts
  uint64_t id = 0;                   // which making of a shared piece (0: a row's own)
};
using SharedPiece = std::shared_ptr<const DecodedPiece>;

class DecodedPieceCache {
 public:
  struct Limits {
    size_t threads = 1;
    uint64_t memoryBytes = 64ull << 20;  // decoded pieces held at once, station-wide
    size_t lookahead = 16;               // pieces made ahead of each row, its current one included
    // Called on a pool thread as it starts a piece (tests hold the pool there).
    std::function<void()> poolPieceStarts;
    // Called on a row's thread when it has taken over a piece the pool makes, before it
    // makes its own copy (tests let the pool finish first there).
    std::function<void()> rowTakesOver;
  };
  // A thread per core, 64 MiB, sixteen pieces ahead: with fewer, a row reading alone
  // leaves cores idle while it waits for its next piece.
  static Limits StationLimits();

  explicit DecodedPieceCache(Limits limits);
  ~DecodedPieceCache();
  DecodedPieceCache(const DecodedPieceCache&) = delete;
  DecodedPieceCache& operator=(const DecodedPieceCache&) = delete;

  // One row reading one packaged file in pieces of one size. Rows share pieces when they
  // read the same file of the same package (same file on disk, unchanged) in the same size.
  class Reader;
  enum class Outcome {
    kShared,  // *piece holds it
    kMine,    // the row makes it into *mine and hands it over with Publish
    kAlone,   // the row makes it for itself; it is not kept
  };
  // For the file open in `rowReader`, at its first chunk, of `imageSize` plain bytes, read
  // in pieces of at most `pieceSize` and of at most the bytes left plus `tailRoom` (room
  // for a last chunk beyond the recorded length). Null when the package cannot be told
  // apart from another (the row then reads alone).
  std::unique_ptr<Reader> Open(const PackageFileReader& rowReader, uint64_t imageSize, uint64_t pieceSize,
                               uint64_t tailRoom = 0);
  // A row that will read `entry` (a file of rowReader's package) next, in those sizes: the
  // pool starts on its first pieces now, and the row finds them when it opens the file.
  // The handle, which never takes a piece, keeps them until it is dropped. The pool works
  // for a warmed file only when no row at work needs a piece, within half the bound.
  std::unique_ptr<Reader> Warm(const PackageFileReader& rowReader, const FileInfoStruct& entry, uint64_t imageSize,
                               uint64_t pieceSize, uint64_t tailRoom = 0);

  uint64_t HeldBytes() const;      // pieces kept now
  uint64_t PeakHeldBytes() const;  // since construction or the last ResetPeakHeldBytes
  void ResetPeakHeldBytes();       // the peak starts again from what is held now
  uint64_t PiecesMade() const;     // by the pool and by rows, for the others to share

  // Who made the pieces and how long rows waited for them, since construction or the last
  // ResetCounters: what tells a row held up by the decoding from one held up elsewhere.
  struct Counters {
    uint64_t poolPieces = 0;   // pieces the pool made (also those a row made first)
    uint64_t rowPieces = 0;    // pieces rows made for the others: none was there, or the pool's was overdue
    uint64_t takenOver = 0;    // of those, pieces the pool had started
    uint64_t alonePieces = 0;  // pieces rows made for themselves alone: the bound was reached, or no maker succeeded
    int64_t rowWaitNs = 0;     // the rows' time waiting for a piece made elsewhere
  };
  Counters CountersNow() const;
  void ResetCounters();

  struct Series;
  // What makes two rows' pieces the same: the package file on disk as it is now, the
  // packaged file, and the piece size.
  struct SeriesKey {
    uint64_t device = 0, inode = 0, packageSize = 0;
    int64_t modifiedNs = 0;
    uint64_t imagesOffset = 0;
    int64_t fileOffset = 0, fileLength = 0;
    int32_t keyIndex = -1;
    uint64_t imageSize = 0, pieceSize = 0, tailRoom = 0;
    uint64_t Want(uint64_t left) const { return std::min(left + tailRoom, pieceSize); }
    auto operator<=>(const SeriesKey&) const = default;
  };

 private:
  friend class Reader;
  struct Job;
  struct Joining {  // what a reader asks for: the file's series, and whether it only warms it
    uint64_t image = 0, piece = 0, tailRoom = 0;
    bool warming = false;
  };
  std::unique_ptr<Reader> Join(const PackageFileReader& rowReader, const FileInfoStruct& entry, const Joining& joining,
                               const std::function<std::unique_ptr<PackageFileReader::Detached>()>& detach);
  void Work();
  bool PickJob(Job* job);
  bool FindJob(bool warming, Job* job);
  size_t PoolPiecesAllowed(size_t k) const;
  void RunJob(Job& job);
  Outcome Take(Series& series, uint64_t reader, uint64_t n, const PieceStart& start, SharedPiece* piece,
               std::shared_ptr<DecodedPiece>* mine, std::vector<SharedPiece>* dropped);
  Outcome TakeOrWait(Series& series, uint64_t n, std::unique_lock<std::mutex>& lock, SharedPiece* piece,
                     std::shared_ptr<DecodedPiece>* mine, bool* tookOver);
  Outcome TakeOver(Series& series, uint64_t n, std::shared_ptr<DecodedPiece>* mine, bool* tookOver);
  SharedPiece Publish(Series& series, uint64_t n, std::shared_ptr<DecodedPiece> piece,
                      std::vector<SharedPiece>* dropped);
  void PoolPieceDone(Series& series, int64_t cpuNs);
  void Leave(const std::shared_ptr<Series>& series, uint64_t reader, bool follows, std::vector<SharedPiece>* dropped);
  void Trim(Series& series, std::vector<SharedPiece>* dropped);
  bool Reserve(uint64_t bytes);
  std::shared_ptr<DecodedPiece> NewPiece(const Series& series);

  // Buffers of pieces nobody holds any more, kept (up to 16 MiB) for the next pieces: a
  // fresh buffer costs its page faults and zeroing on every piece, more than deciphering
  // it. Shared with the pieces, which may outlive the cache.
  struct Spares;
  const Limits limits_;
  std::shared_ptr<Spares> spares_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<SeriesKey, std::shared_ptr<Series>> series_;
  uint64_t held_ = 0;
  uint64_t peakHeld_ = 0;
  uint64_t made_ = 0;
  Counters counters_;
  uint64_t nextReader_ = 0;
  int64_t poolPieceCpuNs_ = 10'000'000;  // what a pool thread's piece takes on a free core, lately
  bool closing_ = false;
  std::vector<std::thread> pool_;
};

class DecodedPieceCache::Reader {
 public:
  ~Reader();  // leaves the file: its pieces go when no other row reads them
  // Piece n, which starts at `start`.
  Outcome Take(uint64_t n, const PieceStart& start, SharedPiece* piece, std::shared_ptr<DecodedPiece>* mine);
  // Where piece n starts, as soon as the row knows it (the pool can then start on it).
  void Tell(uint64_t n, const PieceStart& start);
  // The piece a kMine answer asked for, or null when it could not be made. Returns the
  // copy the others get: the first one made, which may be another maker's.
  SharedPiece Publish(uint64_t n, std::shared_ptr<DecodedPiece> piece);
  // The digest of the file as the rows reading it send its pieces; null when the bound
  // left no room for this row's part of it (the row then hashes what it sends by itself).
  std::shared_ptr<FileDigestChain> Digests() const;

 private:
  friend class DecodedPieceCache;
  Reader(DecodedPieceCache& cache, std::shared_ptr<Series> series, uint64_t id, bool follows)
      : cache_(cache), series_(std::move(series)), id_(id), follows_(follows) {}
  DecodedPieceCache& cache_;
  std::shared_ptr<Series> series_;
  uint64_t id_;
  bool follows_;  // the file's digest chain keeps this row's part, counted in the bound
};

// The station's one cache, made on first use.
DecodedPieceCache& StationDecodedPieces();
