#pragma once
// SHA-256 of a buffer as 64 lowercase hex digits, the form in which the package and the
// programmer resources record their digests.
#include <cstddef>
#include <cstdint>
#include <string>

// Two lowercase hex digits per byte.
std::string ToLowerHex(const uint8_t* bytes, size_t count);

// Empty on failure (null data or size, or an OpenSSL error), with the reason on stderr.
std::string CalcSha256Hex(const uint8_t* data, const uint64_t* size);
