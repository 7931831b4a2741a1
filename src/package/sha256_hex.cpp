/*
 * Hashes a buffer with SHA-256 through OpenSSL's EVP calls and writes the digest as lowercase hex;
 * each step that fails prints its reason to the console and yields an empty string.
 */
#include "package/sha256_hex.h"

#include <openssl/evp.h>

#include <memory>
#include <ostream>

#include "core/base/console.h"

std::string ToLowerHex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    // High nibble first: the byte 0x3F becomes "3f".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string CalcSha256Hex(const uint8_t* data, const uint64_t* size) {
  if (data == nullptr) {
    ConsoleErr() << "Error, InputBuffer is NULL" << std::endl;
    return {};
  }
  if (size == nullptr) {
    ConsoleErr() << "Error, InputDataSize is NULL" << std::endl;
    return {};
  }
  // The unique_ptr frees the context on each return below, failures included.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    ConsoleErr() << "Failed to Init Sha256 Context" << std::endl;
    return {};
  }
  // The whole buffer is hashed: cutting the size to 32 bits would give a digest of the
  // wrong bytes for buffers of 4 GiB and more.
  if (EVP_DigestUpdate(ctx.get(), data, static_cast<size_t>(*size)) != 1) {
    ConsoleErr() << "Failed to Caculate Sha256 hash" << std::endl;
    return {};
  }
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
    ConsoleErr() << "Failed to Get Sha256 hash value" << std::endl;
    return {};
  }
  // EVP_DigestFinal_ex sets length to 32 for SHA-256, so the text is 64 digits.
  return ToLowerHex(digest, length);
}
