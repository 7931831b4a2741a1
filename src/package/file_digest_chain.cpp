#include "package/file_digest_chain.h"

bool FileDigestChain::Add(uint64_t k, uint64_t pieceId, const uint8_t* data, uint64_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  if (k < hashed_.size()) return hashed_[k].making == pieceId && hashed_[k].size == size;
  if (k > hashed_.size()) return false;  // the pieces before it were never hashed here
  ImageDigest after = hashed_.empty() ? ImageDigest() : hashed_.back().after.Copy();
  after.Update(data, size);
  hashed_.push_back({pieceId, size, std::move(after)});
  return true;
}

bool FileDigestChain::After(uint64_t count, ImageDigest* digest) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (count > hashed_.size()) return false;
  *digest = count == 0 ? ImageDigest() : hashed_[count - 1].after.Copy();
  return true;
}

bool FileDigestChain::Matches(uint64_t count, const ImageDigest& digest) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (count == 0 || count > hashed_.size()) return false;
  const std::string mine = digest.Copy().FinalHex();
  return !mine.empty() && mine == hashed_[count - 1].after.Copy().FinalHex();
}
