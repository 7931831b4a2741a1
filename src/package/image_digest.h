#pragma once
// SHA-256 over an image that arrives in pieces, as 64 lower-case hexadecimal digits.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>

class ImageDigest {
 public:
  ImageDigest();
  ImageDigest(ImageDigest&&) = default;
  ImageDigest& operator=(ImageDigest&&) = default;
  // The same digest so far, to go on apart.
  ImageDigest Copy() const;
  void Update(const uint8_t* data, uint64_t size);
  // Adds `count` zero bytes (the padding of an image to its partition).
  void UpdateZeros(uint64_t count);
  // Empty when the digest failed.
  std::string FinalHex();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
  bool ok_ = false;
};
