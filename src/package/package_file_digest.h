#pragma once
// A packaged file's plain bytes checked, as they are read, against the SHA-256 that the
// package's file table records for it. A flipped byte in a stored or enciphered chunk
// decodes without complaint, and the phone's own digest check is optional: this one is
// what keeps a damaged package from being written as a success.
#include <cstdint>
#include <string>

#include "package/image_digest.h"

class PackageFileDigest {
 public:
  // `expected` is the file table's FileSha256Hash; an empty one matches no file (callers
  // refuse such a file before reading it). `length` is the file's plain length.
  PackageFileDigest(std::string name, std::string expected, uint64_t length);

  // Adds the next piece. Once the file's last byte has come (or the source ended, `size`
  // 0) the digest is compared: false, with a log line under `op` naming the file and both
  // digests, when it differs.
  bool Add(const uint8_t* data, uint64_t size, const char* op);
  // Whether adding a piece of `size` bytes compares the digest (and may fail): otherwise
  // Add only takes the piece in, and never fails or logs.
  bool Decides(uint64_t size) const { return !checked_ && (size == 0 || size >= left_); }
  bool Checks() const { return !checked_; }

 private:
  std::string name_;
  std::string expected_;
  uint64_t left_;
  bool checked_ = false;
  ImageDigest digest_;
};
