#pragma once
// Uniform random values from the system's cryptographic generator. Keys, IVs and file
// names must not be guessable from the time they were made.
#include <cstddef>
#include <cstdint>

// Fills out[0..count) with values from 0 to limit - 1 (1 <= limit <= 256), each uniform:
// bytes that would bias the modulo are drawn again. False when the generator fails.
bool RandomBytesBelow(uint8_t* out, size_t count, unsigned limit);
