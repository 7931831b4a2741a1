#pragma once
// The SHA-256 of one packaged file, taken once for all the rows that send the same decoded
// pieces of it. The first row to send piece k hashes it into the chain; a row that comes
// later with the same piece (the same making of it) finds it hashed. A row whose piece k is
// another making takes from the chain the digest of everything before k and hashes its
// own piece, so that each row's result is always the digest of the bytes it sent; it
// takes the chain again once its digest so far is the chain's.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "package/image_digest.h"

class FileDigestChain {
 public:
  // Piece k of the file, the making `pieceId`, as a row sends it: true when the chain now
  // covers it (hashed here, or by another row from the same making), false when its piece
  // k is another making.
  bool Add(uint64_t k, uint64_t pieceId, const uint8_t* data, uint64_t size);
  // The digest of the chain's first `count` pieces into *digest; false when it does not
  // cover that many.
  bool After(uint64_t count, ImageDigest* digest) const;
  // Whether `digest`, of a row's first `count` pieces, is the chain's digest of as many:
  // the row sent the same bytes and may take the chain's hashing again from there.
  bool Matches(uint64_t count, const ImageDigest& digest) const;

 private:
  mutable std::mutex lock_;
  struct Hashed {
    uint64_t making = 0;
    uint64_t size = 0;
    ImageDigest after;  // the file's digest up to and with this piece
  };
  std::vector<Hashed> hashed_;  // each piece hashed, in order
};

// Which piece a row sends: the chain of its file and the making of the piece, when the
// piece is one that other rows may send too.
struct PieceTag {
  std::shared_ptr<FileDigestChain> chain;
  uint64_t pieceId = 0;  // 0: a piece the row made for itself alone
};
