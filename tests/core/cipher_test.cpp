/*
 * Checks AES-256-CBC encryption and decryption byte for byte against the openssl command line, for
 * inputs from empty to several blocks. Both calls take the source size through a pointer and
 * report the written size. They check their arguments in order and print the first problem to
 * stderr, and they refuse sources of 2 GiB or more. A failed decryption prints one message and
 * leaves OpenSSL's error queue empty. Further tests alternate failing and good calls on one
 * thread, and run threads with different keys at once.
 */
#include "core/base/cipher.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "core/base/console.h"
#include "package/sha256_hex.h"
#include "support/external_tool.h"
#include "support/temp_dir.h"

namespace {
using Bytes = std::vector<uint8_t>;

constexpr std::array<uint8_t, 32> kKey = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe,
                                          0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81,
                                          0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61, 0x08, 0xd7,
                                          0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
constexpr std::array<uint8_t, 16> kIv = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                         0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

// A valid pointer also for no bytes (a null source is refused).
const uint8_t* Data(const Bytes& bytes) {
  static const uint8_t kNothing = 0;
  // An empty vector's data() may be null, so a static byte supplies a non-null pointer.
  return bytes.empty() ? &kNothing : bytes.data();
}

Bytes Pattern(size_t size) {
  Bytes data(size);
  // Each byte is i * 7 + 3 cut to 8 bits, which gives varied data of any length.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  return data;
}

// The same encryption by the openssl command line.
Bytes OpensslEncrypt(const TempDir& dir, const Bytes& plain) {
  const auto in = dir.Path() / "plain.bin";
  const auto out = dir.Path() / "cipher.bin";
  WriteFileBytes(in, plain);
  // Key and IV are passed to openssl enc as lower-case hex. Its default padding must give exactly
  // the bytes that Encrypt produces.
  EXPECT_EQ(RunExternalTool({"openssl", "enc", "-aes-256-cbc", "-K", ToLowerHex(kKey.data(), kKey.size()), "-iv",
                             ToLowerHex(kIv.data(), kIv.size()), "-in", in.string(), "-out", out.string()}),
            0);
  return ReadFileBytes(out);
}

Bytes Encrypt(const Bytes& plain) {
  // One spare block is allowed because padding adds 1 to 16 bytes.
  Bytes out(plain.size() + 16);
  uint64_t size = plain.size();
  uint64_t written = 0;
  EXPECT_TRUE(Aes256CbcEncrypt(out.data(), &written, Data(plain), &size, kKey.data(), kIv.data()));
  out.resize(written);
  return out;
}

TEST(Aes256Cbc, MatchesTheOpensslCommandLineAndDecryptsBack) {
  TempDir dir;
  for (size_t size : {0, 1, 15, 16, 17, 100, 4101}) {
    const Bytes plain = Pattern(size);
    const Bytes cipher = Encrypt(plain);
    // Whole blocks of padding are always added: 0 bytes gives 16, 15 gives 16, 16 gives 32 and 17
    // gives 32.
    EXPECT_EQ(cipher.size(), (size / 16 + 1) * 16) << size;
    EXPECT_EQ(cipher, OpensslEncrypt(dir, plain)) << size;

    Bytes back(cipher.size());  // exactly the ciphertext's size: no spare block
    uint64_t cipherSize = cipher.size();
    uint64_t backSize = 0;
    ASSERT_TRUE(Aes256CbcDecrypt(back.data(), &backSize, cipher.data(), &cipherSize, kKey.data(),
                                 kIv.data()));
    back.resize(backSize);
    EXPECT_EQ(back, plain) << size;
  }
}

TEST(Aes256Cbc, DecryptionFailuresAreReported) {
  Bytes wrongKey(kKey.begin(), kKey.end());
  wrongKey[0] ^= 0x55;
  const Bytes cipher = Encrypt(Pattern(40));
  const struct {
    const char* what;
    Bytes input;
    const uint8_t* key;
  } cases[] = {
      {"wrong key", cipher, wrongKey.data()},
      {"cut ciphertext", Bytes(cipher.begin(), cipher.end() - 5), kKey.data()},
      {"empty ciphertext", Bytes(), kKey.data()},
  };
  for (const auto& c : cases) {
    ScopedConsoleCapture console;
    // One extra byte keeps the output buffer non-empty even for the empty input.
    Bytes out(c.input.size() + 1);
    uint64_t size = c.input.size();
    uint64_t written = 0;
    EXPECT_FALSE(Aes256CbcDecrypt(out.data(), &written, Data(c.input), &size, c.key, kIv.data()))
        << c.what;
    // The wrong key, the cut ciphertext and the empty input all fail with this same message.
    EXPECT_EQ(console.Err(), "Failed to Final the Encryption\n") << c.what;
    // Nothing is left in the thread's error queue: a decoding thread would end with it
    // still allocated.
    EXPECT_EQ(ERR_peek_error(), 0u) << c.what;
  }
}

// Each thread keeps its cipher contexts from call to call: a failed call must leave
// nothing behind (a buffered partial block, the last key) that the next call would see.
TEST(Aes256Cbc, EveryCallStartsAfreshOnAThreadsReusedContext) {
  const Bytes plain = Pattern(100);
  const Bytes cipher = Encrypt(plain);
  const Bytes cut(cipher.begin(), cipher.end() - 5);
  Bytes wrongKey(kKey.begin(), kKey.end());
  wrongKey[0] ^= 0x55;
  const auto decrypt = [](const Bytes& input, const uint8_t* key, Bytes* out) {
    // The buffer is zeroed and sized one block above the input. On failure it is emptied, so a
    // later comparison never sees bytes left from before.
    out->assign(input.size() + 16, 0);
    uint64_t size = input.size();
    uint64_t written = 0;
    const bool ok = Aes256CbcDecrypt(out->data(), &written, Data(input), &size, key, kIv.data());
    out->resize(ok ? written : 0);
    return ok;
  };
  ScopedConsoleCapture console;
  // Each round puts a good call right after each failing one, so any state left behind would show
  // up as a wrong or failed good call.
  for (int round = 0; round < 3; ++round) {
    Bytes back;
    EXPECT_FALSE(decrypt(cut, kKey.data(), &back));
    EXPECT_TRUE(decrypt(cipher, kKey.data(), &back) && back == plain) << "after a cut ciphertext";
    EXPECT_FALSE(decrypt(cipher, wrongKey.data(), &back));
    EXPECT_TRUE(decrypt(cipher, kKey.data(), &back) && back == plain) << "after a wrong key";
    EXPECT_EQ(Encrypt(plain), cipher) << "encrypting between decryptions";
  }
  // Threads at once, each with its own key: none sees another's.
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      Bytes key(kKey.begin(), kKey.end());
      // Byte 1 of the key is set to the thread's index, so all six keys differ.
      key[1] = static_cast<uint8_t>(t);
      for (int i = 0; i < 200; ++i) {
        // Sizes run from 16(t + 1) to 16(t + 1) + 49, covering both whole and partial blocks.
        const Bytes data = Pattern(16 * (t + 1) + i % 50);
        Bytes sealed(data.size() + 16);
        uint64_t size = data.size();
        uint64_t written = 0;
        Bytes back;
        if (Aes256CbcEncrypt(sealed.data(), &written, Data(data), &size, key.data(), kIv.data())) {
          sealed.resize(written);
          if (decrypt(sealed, key.data(), &back) && back == data) ++good;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // All 6 × 200 round trips must succeed.
  EXPECT_EQ(good.load(), 6 * 200);
}

TEST(Aes256Cbc, NamesTheFirstMissingArgument) {
  const char* messages[] = {"Input DstBuf is NULL\n", "Input DstBufSize is NULL\n",
                            "Input SrcBuf is NULL\n", "Input SrcBufSize is NULL\n",
                            "Input Key is NULL\n",    "Input Iv is NULL\n"};
  uint8_t buffer[32] = {};
  uint64_t size = 16;
  uint64_t written = 0;
  // With missing = 2, the destination buffer and written pointer are given while every argument
  // from the source on is null. The message names the source buffer, which shows the checks run in
  // argument order.
  for (int missing = 0; missing < 6; ++missing) {
    // The missing argument and every one after it are null.
    auto arg = [&](int i, auto* value) { return i < missing ? value : nullptr; };
    for (auto* operation : {&Aes256CbcEncrypt, &Aes256CbcDecrypt}) {
      ScopedConsoleCapture console;
      EXPECT_FALSE(operation(arg(0, buffer), arg(1, &written), arg(2, buffer), arg(3, &size),
                             arg(4, kKey.data()), arg(5, kIv.data())));
      EXPECT_EQ(console.Err(), messages[missing]);
    }
  }
}

TEST(Aes256Cbc, RefusesSizesThatDoNotFitTheCipher) {
  uint8_t buffer[64] = {};
  uint64_t written = 0;
  // 2^31 is exactly 2 GiB. 2^32 + 16 would become 16 if cut to 32 bits, so it must also be
  // refused.
  for (uint64_t size : {uint64_t{1} << 31, (uint64_t{1} << 32) + 16}) {
    for (auto* operation : {&Aes256CbcEncrypt, &Aes256CbcDecrypt}) {
      ScopedConsoleCapture console;
      EXPECT_FALSE(operation(buffer, &written, buffer, &size, kKey.data(), kIv.data())) << size;
      EXPECT_EQ(console.Err(), "Input SrcBufSize is too large (2 GiB or more)\n");
    }
  }
}
}  // namespace
