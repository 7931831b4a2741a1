#pragma once
// AES-256-CBC of one buffer with PKCS#7 padding, under a 32-byte key and a 16-byte IV.
// Failures are reported on ConsoleErr() and give false; dst and *dstSize are then
// undefined. *srcSize must be below 2^31; a larger size is refused.
#include <cstdint>

// The field splitter lived here once; code that includes this header for it keeps working.
#include "core/base/split_field.h"

// dst needs room for *srcSize + 16 bytes. *dstSize receives the bytes written: *srcSize
// rounded up to the next multiple of 16, or *srcSize + 16 when it already is one.
bool Aes256CbcEncrypt(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                      const uint8_t* key, const uint8_t* iv);
// dst needs room for *srcSize bytes. *dstSize receives the plaintext length.
bool Aes256CbcDecrypt(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                      const uint8_t* key, const uint8_t* iv);
