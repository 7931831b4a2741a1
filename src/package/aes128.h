#pragma once
// AES-128 (FIPS-197) key expansion and single-block decryption, used only to read the
// device-information record. The decryption is the equivalent inverse cipher on lookup
// tables.
#include <cstdint>

struct Aes128KeySchedule {
  uint32_t RoundKey[60];  // a 128-bit key uses the first 44 words
  int Rounds;             // 10
};

// 0, or -1 when a pointer is null.
int Aes128SetEncryptKey(const uint8_t* key, Aes128KeySchedule* schedule);
// The encryption schedule with the round keys in reverse order and InvMixColumns applied
// to those of rounds 1 to 9. 0, or -1 when a pointer is null.
int Aes128SetDecryptKey(const uint8_t* key, Aes128KeySchedule* schedule);
// Deciphers one 16-byte block; in and out may be the same bytes. Nothing happens when a
// pointer is null.
void Aes128DecryptBlock(const uint8_t* in, uint8_t* out, const Aes128KeySchedule* schedule);
