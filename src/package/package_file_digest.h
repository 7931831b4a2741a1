#pragma once
// A packaged file's plain bytes checked, as they are read, against the SHA-256 that the
// package's file table records for it. A flipped byte in a stored or enciphered chunk
// decodes without complaint, and the phone's own digest check is optional: this one is
// what keeps a damaged package from being written as a success. Rows that send the same
// decoded pieces hash each of them once between them (FileDigestChain); each row still
// compares the digest of what it sent and logs its own result.
#include <cstdint>
#include <memory>
#include <string>

#include "package/file_digest_chain.h"
#include "package/image_digest.h"

class PackageFileDigest {
 public:
  // `expected` is the file table's FileSha256Hash; an empty one matches no file (callers
  // refuse such a file before reading it). `length` is the file's plain length.
  PackageFileDigest(std::string name, std::string expected, uint64_t length);

  // Adds the next piece (`tag`: which piece of the file's chain it is, if any). Once the
  // file's last byte has come (or the source ended, `size` 0) the digest is compared:
  // false, with a log line under `op` naming the file and both digests, when it differs.
  bool Add(const uint8_t* data, uint64_t size, const char* op, const PieceTag& tag = {});
  // Whether adding a piece of `size` bytes compares the digest (and may fail): otherwise
  // Add only takes the piece in, and never fails or logs.
  bool Decides(uint64_t size) const { return !checked_ && (size == 0 || size >= left_); }
  bool Checks() const { return !checked_; }

 private:
  std::string name_;
  std::string expected_;
  uint64_t left_;
  bool checked_ = false;
  // The row's pieces so far: in the chain's keeping while chain_ is set, else in the
  // row's own digest (a piece of another making, or a file read alone).
  uint64_t pieces_ = 0;
  std::shared_ptr<FileDigestChain> chain_;
  bool lost_ = false;  // the chain no longer held what came before: the file cannot pass
  ImageDigest digest_;

  void Take(const uint8_t* data, uint64_t size, const PieceTag& tag);
  void LeaveChain();
  std::string FinalHex();
};
