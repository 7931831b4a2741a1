#pragma once
// AES-256-CBC of one buffer (PKCS#7 padding) and the field splitter shared by the
// package codec, the programmer resources, the Firehose client and the user interface.
#include <cstdint>
#include <string>

// dst needs room for *srcSize + 16 bytes; *dstSize receives the bytes written.
bool Aes256CbcEncrypt(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                      const uint8_t* key, const uint8_t* iv);
// dst needs room for *srcSize bytes; *dstSize receives the plaintext length.
bool Aes256CbcDecrypt(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                      const uint8_t* key, const uint8_t* iv);

// Piece number `index` of `text` cut at every `delimiter`; empty when there is none.
std::string SplitField(std::string text, std::string delimiter, uint32_t index);
