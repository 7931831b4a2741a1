#include "package/shared_file_pieces.h"

#include <algorithm>
#include <cstring>

#include "core/base/logger.h"

SharedFilePieces::SharedFilePieces(DecodedPieceCache* cache, PackageFileReader* reader, uint64_t imageSize,
                                   uint64_t pieceSize)
    : reader_(*reader), pieceSize_(pieceSize) {
  start_ = {reader->PsrTell(), imageSize};
  if (cache) shared_ = cache->Open(*reader, imageSize, pieceSize);
}

bool SharedFilePieces::Next(const uint8_t** data, uint64_t* size) {
  held_.reset();  // before Take: the row has moved on, its last piece may go
  *data = nullptr;
  *size = 0;
  if (start_.left == 0) return true;
  SharedPiece piece;
  std::shared_ptr<DecodedPiece> mine;
  const DecodedPieceCache::Outcome outcome =
      shared_ ? shared_->Take(index_, start_, &piece, &mine) : DecodedPieceCache::Outcome::kAlone;
  if (outcome == DecodedPieceCache::Outcome::kMine) {
    const bool made = MakeHere(mine.get());
    shared_->Publish(index_, made ? mine : nullptr);
    if (!made) return false;
    piece = std::move(mine);
  } else if (outcome == DecodedPieceCache::Outcome::kAlone) {
    if (alone_.bytes.size() != pieceSize_) alone_.bytes.assign(pieceSize_, 0);
    if (!MakeHere(&alone_)) return false;
    piece = SharedPiece(SharedPiece(), &alone_);  // the row's own: nothing to release
  }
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
  if (!reader_.PsrReadPiece(&chunks_, std::min(start_.left, pieceSize_)) || chunks_.plainSize == 0) return false;
  const char* failure = nullptr;
  if (!PackageFileReader::ExpandPiece(chunks_, piece->bytes.data(), &piece->size, &failure)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, failure, "PsrRead");
    return false;
  }
  std::memset(piece->bytes.data() + piece->size, 0, pieceSize_ - piece->size);
  piece->next = {reader_.PsrTell(), start_.left - std::min(start_.left, piece->size)};
  return true;
}
