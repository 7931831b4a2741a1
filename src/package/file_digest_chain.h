#pragma once
// The SHA-256 of one packaged file, taken once for all the rows that send the same decoded
// pieces of it. The first row to send piece k hashes it into the chain; a row that comes
// later with the same piece (the same making of it) finds it hashed. A row whose piece k is
// another making takes from the chain the digest of everything before k and hashes its
// own piece, so that each row's result is always the digest of the bytes it sent; it
// takes the chain again once its digest so far is the chain's.
//
// The chain keeps a piece's digest only while a row can still need it: the rows that
// follow the chain say where they are, and a row on piece r can still need the digest of
// piece r - 1 (to go on by itself) and those of the `reach` pieces from r on (the copies
// it may yet be handed are those the cache keeps for it). Everything else goes, so that a
// row far ahead of another costs no memory for the pieces between them; the chain never
// holds more than BytesPerRow() for each row that follows it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "package/image_digest.h"

class FileDigestChain {
 public:
  // What one piece's digest kept here costs: its record, OpenSSL's digest context and its
  // SHA-256 state, with the allocator's headers.
  static constexpr uint64_t kPieceBytes = 256;

  // A reach below 1 counts as 1: the piece a row has just added is one it goes on from,
  // so it must stay until the row has moved past it.
  explicit FileDigestChain(uint64_t reach = 1) : reach_(std::max<uint64_t>(reach, 1)) {}

  // Piece k of the file, the making `pieceId`, as a row sends it: true when the chain now
  // covers it (hashed here, or by another row from the same making), false when its piece
  // k is another making, or the chain no longer keeps what it needs for it.
  bool Add(uint64_t k, uint64_t pieceId, const uint8_t* data, uint64_t size);
  // The digest of the chain's first `count` pieces into *digest; false when it does not
  // cover that many, or no longer keeps their digest.
  bool After(uint64_t count, ImageDigest* digest) const;
  // Whether `digest`, of a row's first `count` pieces, is the chain's digest of as many:
  // the row sent the same bytes and may take the chain's hashing again from there.
  bool Matches(uint64_t count, const ImageDigest& digest) const;

  // Row `row` is on piece `place` now (it has sent the pieces before it); the digests no
  // row can need any more go.
  void Follow(uint64_t row, uint64_t place);
  void Unfollow(uint64_t row);
  // The most the chain keeps for one row that follows it.
  uint64_t BytesPerRow() const { return (reach_ + 1) * kPieceBytes; }
  uint64_t HeldBytes() const;

 private:
  struct Hashed {
    uint64_t index = 0;
    uint64_t making = 0;
    uint64_t size = 0;
    ImageDigest after;  // the file's digest up to and with this piece
  };
  const Hashed* Find(uint64_t k) const;
  bool Holds(uint64_t k, uint64_t pieceId, uint64_t size) const;
  void Prune();

  const uint64_t reach_;
  mutable std::mutex lock_;
  std::vector<Hashed> hashed_;  // the digests still kept, by piece
  uint64_t count_ = 0;          // pieces hashed so far: the next new one's index
  std::vector<std::pair<uint64_t, uint64_t>> rows_;  // each following row and its piece
  std::vector<uint64_t> places_;                     // Prune's room, kept between calls
};

// Which piece a row sends: the chain of its file and the making of the piece, when the
// piece is one that other rows may send too.
struct PieceTag {
  std::shared_ptr<FileDigestChain> chain;
  uint64_t pieceId = 0;  // 0: a piece the row made for itself alone
};
