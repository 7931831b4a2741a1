#include "qualcomm/digest_checked_source.h"

#include "core/base/logger.h"

FirehoseResult DigestCheckedSource::Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char* op) {
  if (hashing_) hashing_->Wait();  // the last piece is still being hashed from the buffer
  const FirehoseResult result = source_->Fill(buffer, capacity, piece, op);
  return Check(result, buffer, *piece, op);
}

FirehoseResult DigestCheckedSource::Next(uint8_t* buffer, uint32_t capacity, const uint8_t** data, uint32_t* piece,
                                         const char* op) {
  if (hashing_) hashing_->Wait();  // the last piece is still being hashed where it lies
  const FirehoseResult result = source_->Next(buffer, capacity, data, piece, op);
  return Check(result, *data, *piece, op);
}

FirehoseResult DigestCheckedSource::Check(FirehoseResult result, const uint8_t* data, uint32_t piece,
                                          const char* op) {
  PieceTag tag = result == FH_SUCCESS ? source_->LastPieceTag() : PieceTag{};
  if (result == FH_SUCCESS && digest_.Checks() && !digest_.Decides(piece)) {
    if (!hashing_) hashing_ = std::make_unique<SideTask>();
    hashing_->Start([this, data, piece, op, tag = std::move(tag)] { digest_.Add(data, piece, op, tag); });
    return result;
  }
  if (result != FH_SUCCESS || digest_.Add(data, piece, op, tag)) return result;
  // A damaged file reads as a file that could not be read.
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Read File from Package Image\n", op);
  return FH_READ_SOURCE;
}
