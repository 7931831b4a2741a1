/*
 * Wraps an OpenSSL SHA-256 context with a sticky ok_ flag. Once any step fails, every later step
 * is skipped, and FinalHex returns an empty string.
 */
#include "package/image_digest.h"

#include <algorithm>
#include <vector>

#include "package/sha256_hex.h"

ImageDigest::ImageDigest() : ctx_(EVP_MD_CTX_new()) {
  ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
}

ImageDigest ImageDigest::Copy() const {
  ImageDigest copy;
  // A fresh context receives this one's state, so the two can go on independently. The copy is not
  // ok when either side is not ok.
  copy.ok_ = ok_ && copy.ok_ && EVP_MD_CTX_copy_ex(copy.ctx_.get(), ctx_.get()) == 1;
  return copy;
}

void ImageDigest::Update(const uint8_t* data, uint64_t size) {
  ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), data, size) == 1;
}

void ImageDigest::UpdateZeros(uint64_t count) {
  static const std::vector<uint8_t> zeros(1 << 16, 0);
  while (ok_ && count > 0) {
    const uint64_t n = std::min<uint64_t>(count, zeros.size());
    Update(zeros.data(), n);
    count -= n;
  }
}

// Clears ok_, so later Update calls do nothing and a second FinalHex returns an empty string.
std::string ImageDigest::FinalHex() {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1) return "";
  ok_ = false;
  return ToLowerHex(digest, length);
}
