#include "package/shared_file_pieces.h"

#include <algorithm>
#include <cstring>

#include "core/base/logger.h"

SharedFilePieces::SharedFilePieces(DecodedPieceCache* cache, PackageFileReader* reader, uint64_t imageSize,
                                   uint64_t pieceSize, uint64_t tailRoom)
    : reader_(*reader), pieceSize_(pieceSize), tailRoom_(tailRoom) {
  start_ = {reader->PsrTell(), imageSize};
  if (cache) shared_ = cache->Open(*reader, imageSize, pieceSize, tailRoom);
}

bool SharedFilePieces::Next(const uint8_t** data, uint64_t* size) {
  held_.reset();  // before Take: the row has moved on, its last piece may go
  *data = nullptr;
  *size = 0;
  if (start_.left == 0 || cutShort_) return true;
  SharedPiece piece;
  std::shared_ptr<DecodedPiece> mine;
  const DecodedPieceCache::Outcome outcome =
      shared_ ? shared_->Take(index_, start_, &piece, &mine) : DecodedPieceCache::Outcome::kAlone;
  if (outcome == DecodedPieceCache::Outcome::kShared) return Hand(std::move(piece), data, size);
  if (outcome == DecodedPieceCache::Outcome::kMine) {
    const bool made = MakeHere(mine.get());
    SharedPiece kept = shared_->Publish(index_, made && !cutShort_ ? mine : nullptr);
    // The first copy made is the one every row sends, and hashes once between them.
    return made && Hand(kept ? std::move(kept) : SharedPiece(std::move(mine)), data, size);
  }
  // The row's own piece, made again in place: there is nothing to release.
  if (alone_.bytes.size() != pieceSize_) alone_.bytes.assign(pieceSize_, 0);
  return MakeHere(&alone_) && Hand(SharedPiece(SharedPiece(), &alone_), data, size);
}

PieceTag SharedFilePieces::LastTag() const {
  if (!shared_ || !held_) return {};
  return {shared_->Digests(), held_->id};
}

bool SharedFilePieces::Hand(SharedPiece piece, const uint8_t** data, uint64_t* size) {
  if (cutShort_) return true;
  held_ = std::move(piece);
  *data = held_->bytes.data();
  *size = held_->size;
  start_ = held_->next;
  ++index_;
  return true;
}

bool SharedFilePieces::MakeHere(DecodedPiece* piece) {
  // The row's reader may stand elsewhere: it made no piece while others made them.
  if (!reader_.PsrSeek(start_.position)) return false;
  const bool wasQuiet = reader_.IsQuiet();
  reader_.SetQuiet(wasQuiet || quiet_);
  const bool read = reader_.PsrReadPiece(&chunks_, std::min(start_.left + tailRoom_, pieceSize_));
  reader_.SetQuiet(wasQuiet);
  if (!read) return false;
  if (chunks_.plainSize == 0) {  // the package ends before the file's recorded length
    cutShort_ = true;
    return true;
  }
  piece->next = {reader_.PsrTell(), start_.left - std::min(start_.left, chunks_.plainSize)};
  // The next piece's place is known before this one expands: others may start on it.
  if (shared_) shared_->Tell(index_ + 1, piece->next);
  const char* failure = nullptr;
  if (!PackageFileReader::ExpandPiece(chunks_, piece->bytes.data(), &piece->size, &failure, &piece->chunkSizes)) {
    if (!quiet_) GlobalLogger.Log(LOG_LEVEL_ERROR, failure, "PsrRead");
    return false;
  }
  std::memset(piece->bytes.data() + piece->size, 0, pieceSize_ - piece->size);
  return true;
}
