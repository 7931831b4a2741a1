/*
 * Tests how ZvReserveInfoLib reads a reserve partition record. MakeRecord fills a record with 0xA5
 * and places an outer mark at offset 0, the unlock and region bytes at 32 and 33, a little-endian
 * 32-bit value at 36, and inner marks at 40 and 296. Unless the key is empty, it enciphers the
 * 16-byte blocks at 32 and 288 with AES-128-ECB through the openssl command line.
 * ReadZvReservePartition must turn these into an SKU, an unlock state and Value, and Attributes
 * flattens GetAttributes into name=value rows.
 */
#include "package/zv_reserve_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "core/base/bundle.h"
#include "core/base/console.h"
#include "support/external_tool.h"

namespace {

std::vector<uint8_t> Secret(const char* name) {
  std::span<const uint8_t> s = BundleSecret(name);
  return {s.begin(), s.end()};
}

// The record fields MakeRecord places; value is written little-endian, so 0x12345678 becomes 78 56
// 34 12 at bytes 36 to 39.
struct RecordContent {
  uint8_t unlockByte = 0;
  uint8_t regionByte = 0;
  uint32_t value = 0;
};

// A record as a phone keeps it: plain outer mark, both blocks enciphered with `key` by
// the openssl command line (or left plain when `key` is empty).
std::vector<uint8_t> MakeRecord(const RecordContent& content, const std::vector<uint8_t>& key,
                                size_t size = kZvReserveRecordSize) {
  std::vector<uint8_t> record(size, 0xA5);
  std::memcpy(record.data(), "ZORVANE-V1", 10);
  record[32] = content.unlockByte;
  record[33] = content.regionByte;
  for (int i = 0; i < 4; ++i) record[36 + i] = static_cast<uint8_t>(content.value >> (8 * i));
  std::memcpy(record.data() + 40, "ZORVANE", 7);
  std::memcpy(record.data() + 296, "ZORVANE", 7);
  if (key.empty()) return record;
  // Block 32 to 47 covers the unlock, region and value bytes plus the first 8 bytes of the mark at
  // 40; block 288 to 303 likewise covers the start of the mark at 296.
  for (size_t offset : {32u, 288u}) {
    std::vector<uint8_t> block(record.begin() + offset, record.begin() + offset + 16);
    std::vector<uint8_t> cipher = OpensslAes128Ecb(true, key, block);
    EXPECT_EQ(cipher.size(), 16u);
    std::copy(cipher.begin(), cipher.end(), record.begin() + offset);
  }
  return record;
}

// GetAttributes appends to both lists, and rows are joined by index.
std::vector<std::string> Attributes(const ZvReserveInfoLib& info) {
  std::vector<std::string> names, values;
  EXPECT_EQ(info.GetAttributes(names, values), 0);
  std::vector<std::string> rows;
  for (size_t i = 0; i < names.size(); ++i) rows.push_back(names[i] + "=" + values[i]);
  return rows;
}

}  // namespace

TEST(ZvReserveKey, IsTheBundleBlockDecipheredUnderTheBundleKey) {
  const auto expected = OpensslAes128Ecb(false, Secret("ZV_RESERVE_KEY_CONST"), Secret("ZV_RESERVE_BLOCK_CONST"));
  ASSERT_EQ(expected.size(), 16u);
  EXPECT_EQ(MakeZvReserveKey(), expected);
}

TEST(ZvReserveInfo, EncipheredRecordsDecodeToTheirSkuAndUnlockState) {
  struct Case {
    uint8_t unlockByte, regionByte;
    const char* sku;
    const char* unlocked;
  };
  // In this table unlock bytes 0x01, 0x03 and 0xFF give Yes, while 0x00 and 0xFE give No. Region
  // bytes 0x40, 0x60 and 0xF0 give ERR.
  const Case cases[] = {
      {0x01, 0x00, "ROW", "Yes"}, {0xFE, 0x1F, "EEA", "No"},  {0x00, 0x20, "IND", "No"},
      {0x03, 0x3A, "TUR", "Yes"}, {0x00, 0x40, "ERR", "No"},  {0x00, 0x50, "JPN", "No"},
      {0x00, 0x60, "ERR", "No"},  {0xFF, 0xF0, "ERR", "Yes"},
  };
  const auto key = MakeZvReserveKey();
  for (const Case& c : cases) {
    ZvReserveInfoLib info;
    ScopedConsoleCapture console;
    ASSERT_EQ(info.ReadZvReservePartition(MakeRecord({c.unlockByte, c.regionByte, 0x12345678}, key)), 0);
    EXPECT_EQ(Attributes(info), (std::vector<std::string>{std::string("SKU=") + c.sku,
                                                          std::string("Ever Unlocked=") + c.unlocked}))
        << int(c.regionByte);
    EXPECT_EQ(info.Value, 0x12345678u);
    EXPECT_EQ(console.Out(), "LINE_291 ReadZvReservePartition() done\n");
  }
}

// A 4096-byte record: the bytes past the first 1024 are filler. The caller's vector must be
// unchanged even though the blocks are deciphered.
TEST(ZvReserveInfo, UsesOnlyTheFirst1024BytesAndLeavesTheCallersBytesAlone) {
  auto partition = MakeRecord({0x01, 0x50, 7}, MakeZvReserveKey(), 4096);
  const auto before = partition;
  ZvReserveInfoLib info;
  ScopedConsoleCapture console;
  ASSERT_EQ(info.ReadZvReservePartition(partition), 0);
  EXPECT_EQ(partition, before);
  EXPECT_EQ(Attributes(info), (std::vector<std::string>{"SKU=JPN", "Ever Unlocked=Yes"}));
}

TEST(ZvReserveInfo, PlainBlocksAreTakenAsTheyAre) {
  ZvReserveInfoLib info;
  ScopedConsoleCapture console;
  ASSERT_EQ(info.ReadZvReservePartition(MakeRecord({0x01, 0x10, 0}, {})), 0);
  EXPECT_EQ(console.Out(), "LINE_203 decrypt_zv_reserve()\nLINE_291 ReadZvReservePartition() done\n");
  EXPECT_EQ(Attributes(info), (std::vector<std::string>{"SKU=EEA", "Ever Unlocked=Yes"}));
}

// A record of 1023 bytes returns -22. A changed outer mark, or a key with its first bit flipped,
// returns -1. The preset EverUnlocked and RegionCode must survive each failure; RegionCode 5 is
// shown as JPN.
TEST(ZvReserveInfo, ShortOrUnmarkedOrWronglyKeyedRecordsAreRefusedAndKeepTheFields) {
  const auto key = MakeZvReserveKey();
  auto noOuterMark = MakeRecord({}, key);
  noOuterMark[9] = '2';
  auto otherKey = key;
  otherKey[0] ^= 1;
  struct Case {
    std::vector<uint8_t> bytes;
    int result;
    const char* line;
  };
  const Case cases[] = {
      {MakeRecord({}, key, 1023), -22, "LINE_265 ReadZvReservePartition() error\n"},
      {noOuterMark, -1, "LINE_274 ReadZvReservePartition() error\n"},
      {MakeRecord({}, otherKey), -1, "LINE_284 ReadZvReservePartition() error\n"},
  };
  for (const Case& c : cases) {
    ZvReserveInfoLib info;
    info.EverUnlocked = true;
    info.RegionCode = 5;
    ScopedConsoleCapture console;
    EXPECT_EQ(info.ReadZvReservePartition(c.bytes), c.result);
    EXPECT_EQ(console.Out(), c.line);
    EXPECT_EQ(Attributes(info), (std::vector<std::string>{"SKU=JPN", "Ever Unlocked=Yes"}));
  }
}

// Lists of unequal length return -22 and are left as they were. Equal lists get the two rows
// appended; a fresh object reports ROW and No.
TEST(ZvReserveInfo, AttributesAreAppendedOnlyToListsOfEqualLength) {
  ZvReserveInfoLib info;
  std::vector<std::string> names{"a"}, values;
  EXPECT_EQ(info.GetAttributes(names, values), -22);
  EXPECT_EQ(names.size() + values.size(), 1u);
  names = {"a", "b", "c"};
  values = {"1", "2", "3"};
  EXPECT_EQ(info.GetAttributes(names, values), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "SKU", "Ever Unlocked"}));
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3", "ROW", "No"}));
}
