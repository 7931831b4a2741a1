/*
 * Checks the AES-128 block decryption and key expansion against fixed vectors and against
 * ciphertext made by the openssl command line, plus how null arguments are handled. The Decrypt
 * helper builds a decryption schedule from the key, then decrypts one 16-byte block, so every
 * decryption test goes through both calls in that order.
 */
#include "package/aes128.h"

#include <gtest/gtest.h>

#include "support/external_tool.h"

namespace {

// EXPECT_EQ rather than ASSERT_EQ, so a failed key setup is reported but the block is still run
// through the schedule.
std::vector<uint8_t> Decrypt(const std::vector<uint8_t>& key, std::vector<uint8_t> block) {
  Aes128KeySchedule schedule;
  EXPECT_EQ(Aes128SetDecryptKey(key.data(), &schedule), 0);
  Aes128DecryptBlock(block.data(), block.data(), &schedule);  // in place
  return block;
}

}  // namespace

TEST(Aes128, DecryptsTheStandardsExampleVector) {
  const auto key = BytesOfHex("000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(HexOf(Decrypt(key, BytesOfHex("69c4e0d86a7b0430d8cdb78070b4c55a"))),
            "00112233445566778899aabbccddeeff");
}

TEST(Aes128, KeyExpansionMatchesTheStandardsExample) {
  const auto key = BytesOfHex("2b7e151628aed2a6abf7158809cf4f3c");
  Aes128KeySchedule schedule;
  ASSERT_EQ(Aes128SetEncryptKey(key.data(), &schedule), 0);
  EXPECT_EQ(schedule.Rounds, 10);
  // Ten rounds give 11 round keys of 4 words each, 44 words in all: index 4 is the first word of
  // round one, and 43 is the last word of the expansion.
  EXPECT_EQ(schedule.RoundKey[4], 0xa0fafe17u);
  EXPECT_EQ(schedule.RoundKey[43], 0xb6630ca6u);
}

TEST(Aes128, UndoesTheOpensslCommandLine) {
  const std::vector<std::string> keys = {"00000000000000000000000000000000", "ffffffffffffffffffffffffffffffff",
                                         "8d2e60365f17c7df1040d7501b4a7b5a"};
  const auto plain = BytesOfHex("6bc1bee22e409f96e93d7e117393172a00ff10ef20df30cf40bf50af609f708f");
  for (const std::string& hex : keys) {
    const auto key = BytesOfHex(hex);
    const auto cipher = OpensslAes128Ecb(true, key, plain);
    ASSERT_EQ(cipher.size(), 32u) << hex;
    // Each 16-byte block of the ciphertext is decrypted on its own, which holds only because the
    // tool encrypts the blocks independently (ECB).
    for (size_t block = 0; block < 2; ++block) {
      std::vector<uint8_t> in(cipher.begin() + 16 * block, cipher.begin() + 16 * (block + 1));
      std::vector<uint8_t> expected(plain.begin() + 16 * block, plain.begin() + 16 * (block + 1));
      EXPECT_EQ(Decrypt(key, in), expected) << hex << " block " << block;
    }
  }
}

TEST(Aes128, NullPointersAreRefusedOrIgnored) {
  Aes128KeySchedule schedule;
  uint8_t key[16] = {};
  EXPECT_EQ(Aes128SetEncryptKey(nullptr, &schedule), -1);
  EXPECT_EQ(Aes128SetDecryptKey(key, nullptr), -1);
  uint8_t block[16] = {1};
  // A null output or a null schedule must leave the block untouched, so block[0] still holds 1
  // afterwards.
  Aes128DecryptBlock(block, nullptr, &schedule);
  Aes128DecryptBlock(block, block, nullptr);
  EXPECT_EQ(block[0], 1);
}
