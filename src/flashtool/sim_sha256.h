#pragma once
// SHA-256 of the download agent and the authentication blob, as the phone checks them.
// The library carries its own so that it depends on nothing but tinyxml2.
#include <cstddef>
#include <cstdint>
#include <string>

namespace flashtool {

// 64 lower-case hexadecimal digits.
std::string Sha256Hex(const uint8_t* data, size_t size);

}  // namespace flashtool
