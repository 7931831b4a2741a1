#pragma once
// Helpers of the package tests, fuzzers and benchmarks: a quiet run log, a scratch file per
// process and enciphering.
#include <cstdint>
#include <string>
#include <vector>

// Starts the run log on /dev/null once, so that the readers' lines cost nothing.
void QuietRunLog();
// A memory file system where there is one, for files written anew for every input.
std::string ScratchFolder();
// Writes `bytes` to this process's scratch file and returns its path.
const std::string& WriteScratchFile(const std::vector<uint8_t>& bytes);
// AES-256-CBC of `plain` with PKCS#7 padding.
std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain, const uint8_t* key, const uint8_t* iv);
