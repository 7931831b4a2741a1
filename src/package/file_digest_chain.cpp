#include "package/file_digest_chain.h"

#include <algorithm>
#include <optional>

bool FileDigestChain::Add(uint64_t k, uint64_t pieceId, const uint8_t* data, uint64_t size) {
  std::optional<ImageDigest> after;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (k < count_) return Holds(k, pieceId, size);
    if (k > count_) return false;  // the pieces before it were never hashed here
    if (k > 0 && (hashed_.empty() || hashed_.back().index != k - 1)) return false;
    after = k == 0 ? ImageDigest() : hashed_.back().after.Copy();
  }
  // Hashed outside the lock: the rows moving on (Follow) and checking their pieces do
  // not wait for a piece's hashing.
  after->Update(data, size);
  std::lock_guard<std::mutex> guard(lock_);
  if (k < count_) return Holds(k, pieceId, size);  // another row hashed it meanwhile
  hashed_.push_back({k, pieceId, size, std::move(*after)});
  ++count_;
  return true;
}

bool FileDigestChain::After(uint64_t count, ImageDigest* digest) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (count == 0) {
    *digest = ImageDigest();
    return true;
  }
  const Hashed* hashed = Find(count - 1);
  if (!hashed) return false;
  *digest = hashed->after.Copy();
  return true;
}

bool FileDigestChain::Matches(uint64_t count, const ImageDigest& digest) const {
  std::lock_guard<std::mutex> guard(lock_);
  const Hashed* hashed = count == 0 ? nullptr : Find(count - 1);
  if (!hashed) return false;
  const std::string mine = digest.Copy().FinalHex();
  return !mine.empty() && mine == hashed->after.Copy().FinalHex();
}

void FileDigestChain::Follow(uint64_t row, uint64_t place) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.first == row; });
  if (it == rows_.end()) rows_.emplace_back(row, place);
  else it->second = place;
  Prune();
}

void FileDigestChain::Unfollow(uint64_t row) {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(rows_, [&](const auto& r) { return r.first == row; });
  Prune();
}

uint64_t FileDigestChain::HeldBytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return hashed_.size() * kPieceBytes;
}

// With the lock held: whether the chain keeps piece k as that making of that length.
bool FileDigestChain::Holds(uint64_t k, uint64_t pieceId, uint64_t size) const {
  const Hashed* hashed = Find(k);
  return hashed && hashed->making == pieceId && hashed->size == size;
}

// With the lock held.
const FileDigestChain::Hashed* FileDigestChain::Find(uint64_t k) const {
  const auto before = [](const Hashed& hashed, uint64_t index) { return hashed.index < index; };
  const auto it = std::lower_bound(hashed_.begin(), hashed_.end(), k, before);
  return it != hashed_.end() && it->index == k ? &*it : nullptr;
}

// With the lock held: keeps the digest of piece k only while a row on piece r with
// r - 1 <= k < r + reach follows the chain, that is k + 1 - reach <= r <= k + 1.
void FileDigestChain::Prune() {
  places_.clear();
  for (const auto& row : rows_) places_.push_back(row.second);
  std::sort(places_.begin(), places_.end());
  size_t p = 0, kept = 0;
  for (size_t i = 0; i < hashed_.size(); ++i) {
    const uint64_t k = hashed_[i].index;
    while (p < places_.size() && places_[p] + reach_ < k + 1) ++p;
    if (p == places_.size() || places_[p] > k + 1) continue;
    if (kept != i) hashed_[kept] = std::move(hashed_[i]);
    ++kept;
  }
  hashed_.erase(hashed_.begin() + static_cast<std::ptrdiff_t>(kept), hashed_.end());
}
