// Throughput of the block cipher on package-sized buffers (one encoded block is a few MiB).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/base/cipher.h"

namespace {
// Times the cipher's encrypt and decrypt calls on 64 KiB and 4 MiB buffers with one fixed key and
// IV. Throughput is the plaintext size per iteration.
const uint8_t kKey[32] = {1, 2, 3};
const uint8_t kIv[16] = {4, 5, 6};

void BM_Encrypt(benchmark::State& state) {
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  std::vector<uint8_t> plain(size, 0x5A);
  // Leaves 16 bytes beyond the plaintext, so the output may grow by one 16-byte block.
  std::vector<uint8_t> cipher(size + 16);
  uint64_t written = 0;
  for (auto _ : state) {
    Aes256CbcEncrypt(cipher.data(), &written, plain.data(), &size, kKey, kIv);
    benchmark::DoNotOptimize(cipher.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_Encrypt)->Arg(64 << 10)->Arg(4 << 20);

void BM_Decrypt(benchmark::State& state) {
  uint64_t size = static_cast<uint64_t>(state.range(0));
  std::vector<uint8_t> plain(size, 0x5A);
  std::vector<uint8_t> cipher(size + 16);
  uint64_t cipherSize = 0;
  // Enciphers once before timing, so every decrypt reads the same ciphertext and its length.
  Aes256CbcEncrypt(cipher.data(), &cipherSize, plain.data(), &size, kKey, kIv);
  uint64_t written = 0;
  for (auto _ : state) {
    // Decrypting over `plain` is harmless, because `cipher` never changes between iterations.
    Aes256CbcDecrypt(plain.data(), &written, cipher.data(), &cipherSize, kKey, kIv);
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_Decrypt)->Arg(64 << 10)->Arg(4 << 20);
}  // namespace
