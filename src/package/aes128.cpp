/*
 * Builds the AES tables at compile time from field arithmetic, expands a 128-bit key into 44
 * round-key words, and deciphers one block with the equivalent inverse cipher. Each middle round
 * is four table lookups per column and a key XOR. State columns are big-endian words, so block
 * byte 0 is the top byte of column 0.
 */
#include "package/aes128.h"

#include <array>
#include <utility>

namespace {

// Multiplies by 2 in GF(2^8): shifts left and, when the top bit falls off, reduces with 0x1B; for
// example, 0x80 becomes 0x1B.
constexpr uint8_t Times2(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  // Shift-and-add: for each set bit of b the current multiple of a is XORed in, and a doubles at
  // each step.
  for (; b != 0; b >>= 1, a = Times2(a)) {
    if (b & 1) product ^= a;
  }
  return product;
}

constexpr uint8_t RotateLeft8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

// The S-box of the standard: the multiplicative inverse in GF(2^8) (through powers of the
// generator 3) followed by the affine map.
constexpr std::array<uint8_t, 256> MakeSbox() {
  std::array<uint8_t, 256> power{};
  std::array<uint8_t, 256> logarithm{};
  uint8_t value = 1;
  // Walks the 255 powers of 3, which reach every nonzero byte once, filling the power and
  // logarithm tables together.
  for (int i = 0; i < 255; ++i) {
    power[i] = value;
    logarithm[value] = static_cast<uint8_t>(i);
    value = static_cast<uint8_t>(value ^ Times2(value));  // times 3
  }
  std::array<uint8_t, 256> box{};
  for (int x = 0; x < 256; ++x) {
    // The inverse of x is 3 to the power (255 minus log x); the modulo maps x = 1 (log 0) to
    // power[0] = 1. Zero has no inverse and is given 0.
    const uint8_t inverse = x == 0 ? 0 : power[(255 - logarithm[x]) % 255];
    box[x] = static_cast<uint8_t>(inverse ^ RotateLeft8(inverse, 1) ^ RotateLeft8(inverse, 2) ^
                                  RotateLeft8(inverse, 3) ^ RotateLeft8(inverse, 4) ^ 0x63);
  }
  return box;
}

constexpr std::array<uint8_t, 256> kSbox = MakeSbox();

constexpr std::array<uint8_t, 256> MakeInverseSbox() {
  std::array<uint8_t, 256> box{};
  for (int x = 0; x < 256; ++x) box[kSbox[x]] = static_cast<uint8_t>(x);
  return box;
}

constexpr std::array<uint8_t, 256> kInverseSbox = MakeInverseSbox();

// Zero is handled apart because shifting a 32-bit value by 32 is undefined.
constexpr uint32_t RotateRight32(uint32_t x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }

// Td0..Td3: InvSubBytes and InvMixColumns of one byte, one table per row rotation.
constexpr std::array<std::array<uint32_t, 256>, 4> MakeDecryptTables() {
  std::array<std::array<uint32_t, 256>, 4> tables{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = kInverseSbox[x];
    const uint32_t word = (uint32_t{Multiply(s, 0x0E)} << 24) | (uint32_t{Multiply(s, 0x09)} << 16) |
                          (uint32_t{Multiply(s, 0x0D)} << 8) | Multiply(s, 0x0B);
    for (int t = 0; t < 4; ++t) tables[t][x] = RotateRight32(word, 8 * t);
  }
  return tables;
}

constexpr auto kTd = MakeDecryptTables();

constexpr uint32_t kRcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

uint32_t LoadBig(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void StoreBig(uint32_t w, uint8_t* p) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

uint32_t SubWord(uint32_t w) {
  return (uint32_t{kSbox[w >> 24]} << 24) | (uint32_t{kSbox[(w >> 16) & 255]} << 16) |
         (uint32_t{kSbox[(w >> 8) & 255]} << 8) | kSbox[w & 255];
}

uint32_t InvMixColumn(uint32_t w) {
  // Td applies InvSubBytes too; the S-box first cancels it.
  return kTd[0][kSbox[w >> 24]] ^ kTd[1][kSbox[(w >> 16) & 255]] ^ kTd[2][kSbox[(w >> 8) & 255]] ^
         kTd[3][kSbox[w & 255]];
}

uint32_t InvRoundColumn(const uint32_t s[4], int c) {
  // Rows 0 to 3 are taken from columns c, c+3, c+2 and c+1 (mod 4), which performs InvShiftRows;
  // for c = 0 these are columns 0, 3, 2 and 1.
  return kTd[0][s[c] >> 24] ^ kTd[1][(s[(c + 3) & 3] >> 16) & 255] ^ kTd[2][(s[(c + 2) & 3] >> 8) & 255] ^
         kTd[3][s[(c + 1) & 3] & 255];
}

uint32_t InvLastColumn(const uint32_t s[4], int c) {
  // The last round has no InvMixColumns, so only the inverse S-box is applied, with the same row
  // shift.
  return (uint32_t{kInverseSbox[s[c] >> 24]} << 24) | (uint32_t{kInverseSbox[(s[(c + 3) & 3] >> 16) & 255]} << 16) |
         (uint32_t{kInverseSbox[(s[(c + 2) & 3] >> 8) & 255]} << 8) | kInverseSbox[s[(c + 1) & 3] & 255];
}

}  // namespace

int Aes128SetEncryptKey(const uint8_t* key, Aes128KeySchedule* schedule) {
  if (key == nullptr || schedule == nullptr) return -1;
  uint32_t* rk = schedule->RoundKey;
  for (int i = 0; i < 4; ++i) rk[i] = LoadBig(key + 4 * i);
  for (int i = 4; i < 44; ++i) {
    uint32_t temp = rk[i - 1];
    // Every fourth word is rotated left one byte, substituted, and XORed with the round constant;
    // word 4 uses kRcon[0].
    if (i % 4 == 0) temp = SubWord((temp << 8) | (temp >> 24)) ^ kRcon[i / 4 - 1];
    rk[i] = rk[i - 4] ^ temp;
  }
  schedule->Rounds = 10;
  return 0;
}

int Aes128SetDecryptKey(const uint8_t* key, Aes128KeySchedule* schedule) {
  if (Aes128SetEncryptKey(key, schedule) != 0) return -1;
  uint32_t* rk = schedule->RoundKey;
  for (int i = 0, j = 40; i < j; i += 4, j -= 4) {
    for (int k = 0; k < 4; ++k) std::swap(rk[i + k], rk[j + k]);
  }
  // Words 4 to 39 are rounds 1 to 9; the first and last groups are used in a plain key XOR and
  // stay as they are.
  for (int i = 4; i < 40; ++i) rk[i] = InvMixColumn(rk[i]);
  return 0;
}

void Aes128DecryptBlock(const uint8_t* in, uint8_t* out, const Aes128KeySchedule* schedule) {
  if (in == nullptr || out == nullptr || schedule == nullptr) return;
  const uint32_t* rk = schedule->RoundKey;
  uint32_t s[4];
  // The whole block is loaded before anything is stored, which lets in and out be the same bytes.
  for (int c = 0; c < 4; ++c) s[c] = LoadBig(in + 4 * c) ^ rk[c];
  for (int round = 1; round < 10; ++round) {
    uint32_t t[4];
    for (int c = 0; c < 4; ++c) t[c] = InvRoundColumn(s, c) ^ rk[4 * round + c];
    // New columns go to t first because each column of a round reads all four words of s.
    for (int c = 0; c < 4; ++c) s[c] = t[c];
  }
  uint32_t t[4];
  for (int c = 0; c < 4; ++c) t[c] = InvLastColumn(s, c) ^ rk[40 + c];
  for (int c = 0; c < 4; ++c) StoreBig(t[c], out + 4 * c);
}
