#include "package/file_digest_chain.h"

bool FileDigestChain::Add(uint64_t k, uint64_t pieceId, const uint8_t* data, uint64_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  if (k < hashed_.size()) return hashed_[k].making == pieceId && hashed_[k].size == size;
  if (k > hashed_.size()) return false;  // the pieces before it were never hashed here
  ImageDigest next = after_.empty() ? ImageDigest() : after_.back().Copy();
  next.Update(data, size);
  after_.push_back(std::move(next));
  hashed_.push_back({pieceId, size});
  return true;
}

bool FileDigestChain::After(uint64_t count, ImageDigest* digest) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (count > after_.size()) return false;
  *digest = count == 0 ? ImageDigest() : after_[count - 1].Copy();
  return true;
}

bool FileDigestChain::Matches(uint64_t count, const ImageDigest& digest) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (count == 0 || count > after_.size()) return false;
  const std::string mine = digest.Copy().FinalHex();
  return !mine.empty() && mine == after_[count - 1].Copy().FinalHex();
}
