#include "core/base/cipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "core/base/console.h"

namespace {
constexpr int kBlock = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using FetchedCipher = std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)>;

// Looked up once for the process: an implicit lookup on every call takes the provider
// store's lock, which several decoding threads then queue on.
const EVP_CIPHER* Aes256Cbc() {
  static const FetchedCipher cipher(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr), &EVP_CIPHER_free);
  return cipher.get();
}

// One context per thread and direction, set to the cipher once and re-keyed per call: a
// package is thousands of small chunks, and a fresh context per chunk costs more than
// the chunk's deciphering.
EVP_CIPHER_CTX* ThreadContext(bool encrypt) {
  struct Contexts {
    CipherContext encrypt{nullptr, &EVP_CIPHER_CTX_free};
    CipherContext decrypt{nullptr, &EVP_CIPHER_CTX_free};
  };
  thread_local Contexts contexts;
  CipherContext& slot = encrypt ? contexts.encrypt : contexts.decrypt;
  if (slot) return slot.get();
  const EVP_CIPHER* cipher = Aes256Cbc();
  CipherContext fresh(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!cipher || !fresh || EVP_CipherInit_ex(fresh.get(), cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1) {
    return nullptr;
  }
  slot = std::move(fresh);
  return slot.get();
}

struct CipherArgs {
  uint8_t* dst;
  uint64_t* dstSize;
  const uint8_t* src;
  const uint64_t* srcSize;
  const uint8_t* key;
  const uint8_t* iv;
};

// Checks in the order the messages are expected: the first missing argument is named.
bool CheckArgs(const CipherArgs& a) {
  const char* missing = !a.dst       ? "Input DstBuf is NULL\n"
                        : !a.dstSize ? "Input DstBufSize is NULL\n"
                        : !a.src     ? "Input SrcBuf is NULL\n"
                        : !a.srcSize ? "Input SrcBufSize is NULL\n"
                        : !a.key     ? "Input Key is NULL\n"
                        : !a.iv      ? "Input Iv is NULL\n"
                                     : nullptr;
  if (missing) {
    ConsoleErr() << missing;
    return false;
  }
  // The cipher counts in int: a larger buffer would be cut, not processed.
  if (*a.srcSize > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
    ConsoleErr() << "Input SrcBufSize is too large (2 GiB or more)\n";
    return false;
  }
  return true;
}

// The library's own account of the failure is dropped with it: left in the thread's error
// queue, it outlives the call (a decoding thread ends with it still allocated).
bool Fail(const char* message) {
  ERR_clear_error();
  ConsoleErr() << message;
  return false;
}

bool Encrypt(EVP_CIPHER_CTX* ctx, const CipherArgs& a) {
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, a.key, a.iv) != 1) {
    return Fail("Failed to init Encrypt Algorithm\n");
  }
  int produced = 0;
  if (EVP_EncryptUpdate(ctx, a.dst, &produced, a.src, static_cast<int>(*a.srcSize)) != 1) {
    return Fail("Failed to Encrypt Plain Text\n");
  }
  *a.dstSize = static_cast<uint64_t>(produced);
  int last = 0;
  if (EVP_EncryptFinal_ex(ctx, a.dst + *a.dstSize, &last) != 1) {
    return Fail("Failed to Final the Encryption\n");
  }
  *a.dstSize += static_cast<uint64_t>(last);
  return true;
}

// OpenSSL wants a block more room than its input for a decryption update. The caller's
// buffer is only as large as the ciphertext, so the last block goes through a local
// buffer: all before it lands in dst directly, within its size.
bool Decrypt(EVP_CIPHER_CTX* ctx, const CipherArgs& a) {
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, a.key, a.iv) != 1) {
    return Fail("Failed to init Decrypt Algorithm\n");
  }
  const int size = static_cast<int>(*a.srcSize);
  const int head = size > kBlock ? size - kBlock : 0;
  int produced = 0;
  if (EVP_DecryptUpdate(ctx, a.dst, &produced, a.src, head) != 1) {
    return Fail("Failed to Decrypt Cipher Text\n");
  }
  uint8_t tail[3 * kBlock];
  int tailProduced = 0;
  if (EVP_DecryptUpdate(ctx, tail, &tailProduced, a.src + head, size - head) != 1) {
    return Fail("Failed to Decrypt Cipher Text\n");
  }
  int last = 0;
  if (EVP_DecryptFinal_ex(ctx, tail + tailProduced, &last) != 1) {
    return Fail("Failed to Final the Encryption\n");
  }
  const int tailSize = tailProduced + last;
  if (produced + tailSize > size) return Fail("Failed to Decrypt Cipher Text\n");
  std::copy(tail, tail + tailSize, a.dst + produced);
  *a.dstSize = static_cast<uint64_t>(produced + tailSize);
  return true;
}

bool Run(const CipherArgs& args, bool encrypt, bool (*operation)(EVP_CIPHER_CTX*, const CipherArgs&)) {
  if (!CheckArgs(args)) return false;
  EVP_CIPHER_CTX* ctx = ThreadContext(encrypt);
  if (!ctx) return Fail("Failed to init Cipher Context\n");
  return operation(ctx, args);
}
}  // namespace

bool Aes256CbcEncrypt(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                      const uint8_t* key, const uint8_t* iv) {
  return Run({dst, dstSize, src, srcSize, key, iv}, true, &Encrypt);
}

bool Aes256CbcDecrypt(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                      const uint8_t* key, const uint8_t* iv) {
  return Run({dst, dstSize, src, srcSize, key, iv}, false, &Decrypt);
}
