#pragma once
// A row's reading of one packaged file in pieces of a fixed size, through the station's
// decoded-piece cache: a piece another row or the decoding pool made is taken as it is;
// one that nobody has made yet is made here, on the row's own reader, and kept for the
// others; when the cache is full, or the piece could not be made elsewhere, the row makes
// it for itself. The pieces, their ends and the texts logged on a failure are those of
// PsrRead on the row's reader with the same sizes.
#include <cstdint>
#include <memory>
#include <vector>

#include "package/decoded_piece_cache.h"

class SharedFilePieces {
 public:
  // The file open in `reader` (at its first chunk, and left to the caller to close), of
  // `imageSize` plain bytes, in pieces as PsrRead gives them for a room of `pieceSize`, or
  // of the bytes left plus `tailRoom` when that is less; `cache` may be null (the row then
  // reads alone).
  SharedFilePieces(DecodedPieceCache* cache, PackageFileReader* reader, uint64_t imageSize, uint64_t pieceSize,
                   uint64_t tailRoom = 0);

  // The next piece: *data points to its *size bytes, followed by zeros up to the piece
  // size, until the next call; *size 0 at the file's end, and also when the package holds
  // fewer of its bytes than its table says (CutShort). False when the piece could not be
  // read: the reader has logged why.
  bool Next(const uint8_t** data, uint64_t* size);
  bool CutShort() const { return cutShort_; }
  // The plain bytes of each chunk of the piece handed out last.
  const std::vector<uint32_t>& ChunkSizes() const { return held_->chunkSizes; }
  // Which piece of the file's digest chain the piece handed out last is: no chain when
  // the row reads alone.
  PieceTag LastTag() const;
  // Where the next piece starts; after a failed Next, where the failed piece starts.
  const PackagePosition& Position() const { return start_.position; }
  // A quiet reading logs nothing when a piece fails: its caller reads that piece again
  // chunk by chunk, so that the texts come where the failing chunk is reached.
  void SetQuiet(bool quiet) { quiet_ = quiet; }

 private:
  bool MakeHere(DecodedPiece* piece);
  bool Hand(SharedPiece piece, const uint8_t** data, uint64_t* size);

  PackageFileReader& reader_;
  const uint64_t pieceSize_;
  const uint64_t tailRoom_;
  std::unique_ptr<DecodedPieceCache::Reader> shared_;
  uint64_t index_ = 0;
  PieceStart start_;
  SharedPiece held_;           // the piece handed out last
  DecodedPiece alone_;         // the row's own piece, made again in place each time
  PackagePiece chunks_;        // the row's read chunks, their room made once
  bool cutShort_ = false;
  bool quiet_ = false;
};

// The piece size for readers whose own reads may be of any size: a MiB, as the Firehose
// engine's default payload, so that their pieces are shared with it where they can be.
constexpr uint64_t kSharedPieceBytes = 1 << 20;
