#pragma once
// Runs the independent command-line tools that check our formats (openssl, img2simg,
// simg2img) and moves bytes between files and memory around them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Runs a program found on PATH with these arguments, without a shell, its output
// discarded. Returns its exit status, or -1 when it could not be started.
int RunExternalTool(const std::vector<std::string>& args);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::string HexOf(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> BytesOfHex(const std::string& hex);

// AES-128-ECB without padding by the openssl command line; empty on failure.
std::vector<uint8_t> OpensslAes128Ecb(bool encrypt, const std::vector<uint8_t>& key, const std::vector<uint8_t>& in);
