/*
 * Provides small helpers for package tests, fuzzers and benchmarks. It starts the run log once
 * with its outputs sent to /dev/null, keeps one reusable scratch file per process and enciphers
 * bytes with AES-256-CBC. Each call to WriteScratchFile overwrites the same file.
 */
#include "support/package_harness.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/base/cipher.h"
#include "core/base/logger.h"

void QuietRunLog() {
  // The static lambda runs only on the first call, and C++ makes that first run thread-safe. Later
  // calls do nothing. The stored result exists only to give the initializer somewhere to go.
  static const bool started = [] {
    GlobalLogger.SetLogPath("/dev/null");
    GlobalLogger.SetHistoryPath("/dev/null");
    return GlobalLogger.Start() == 0;
  }();
  (void)started;
}

std::string ScratchFolder() {
  std::error_code ec;
  return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
}

namespace {

// Removed when the process ends, so that runs leave no files in memory behind.
struct ScratchFile {
  // The name depends only on the pid, for example "/dev/shm/ft_fuzz_1234.bin", so every call in a
  // process reuses this one file.
  const std::string path = ScratchFolder() + "/ft_fuzz_" + std::to_string(getpid()) + ".bin";
  ~ScratchFile() { std::remove(path.c_str()); }
};

}  // namespace

const std::string& WriteScratchFile(const std::vector<uint8_t>& bytes) {
  // This is built on the first call, and its destructor removes the file at normal process exit.
  static const ScratchFile scratch;
  std::ofstream(scratch.path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return scratch.path;
}

std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain, const uint8_t* key, const uint8_t* iv) {
  // The 32 spare bytes leave room for the PKCS#7 padding. `size` goes in as the buffer's capacity,
  // and the vector is cut to the value `size` holds after the call.
  std::vector<uint8_t> cipher(plain.size() + 32);
  uint64_t size = cipher.size();
  const uint64_t length = plain.size();
  static const uint8_t empty = 0;
  // An empty vector's data() may be null, so an empty input points at a static byte instead. An
  // empty result means the encryption failed.
  if (!Aes256CbcEncrypt(cipher.data(), &size, plain.empty() ? &empty : plain.data(), &length, key, iv)) return {};
  cipher.resize(size);
  return cipher;
}
