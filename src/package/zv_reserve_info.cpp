/*
 * Decodes the record at the start of a partition into an unlock flag, a region code and a 32-bit
 * value. ReadZvReservePartition checks the outer mark on a 1024-byte copy, has decrypt_zv_reserve
 * decipher its two 16-byte blocks in place with the key from MakeZvReserveKey, and accepts the
 * record only if block A then shows its inner mark.
 */
#include "package/zv_reserve_info.h"

#include <cstring>
#include <ostream>
#include <span>

#include "core/base/bundle.h"
#include "core/base/console.h"
#include "package/aes128.h"

namespace {

constexpr size_t kBlockA = 32;
constexpr size_t kMarkA = 40;
constexpr size_t kBlockB = 288;
constexpr size_t kMarkB = 296;

void Report(int line, const char* function, const char* what) {
  ConsoleOut() << "LINE_" << line << " " << function << "()" << what << "\n";
}

const char* RegionText(uint8_t code) {
  static const char* const kTexts[] = {"ROW", "EEA", "IND", "TUR", "ERR", "JPN"};
  return code < 6 ? kTexts[code] : "ERR";
}

}  // namespace

bool IsZvReserveMagic(const uint8_t* bytes) { return std::memcmp(bytes, "ZORVANE-V1", 10) == 0; }

bool IsZvReserveMagicB(const uint8_t* bytes) { return std::memcmp(bytes, "ZORVANE", 7) == 0; }

// The record key is the second bundle constant deciphered as one AES-128 block under the first; if
// either constant is not 16 bytes long, the key is empty.
std::vector<uint8_t> MakeZvReserveKey() {
  std::span<const uint8_t> key = BundleSecret("ZV_RESERVE_KEY_CONST");
  std::span<const uint8_t> block = BundleSecret("ZV_RESERVE_BLOCK_CONST");
  if (key.size() != 16 || block.size() != 16) return {};
  Aes128KeySchedule schedule;
  Aes128SetDecryptKey(key.data(), &schedule);
  std::vector<uint8_t> recordKey(block.begin(), block.end());
  Aes128DecryptBlock(recordKey.data(), recordKey.data(), &schedule);
  return recordKey;
}

int decrypt_zv_reserve(uint8_t* record) {
  const std::vector<uint8_t> key = MakeZvReserveKey();
  Aes128KeySchedule schedule;
  // Without a key of the product bundle the blocks stay as they are and the inner mark
  // then decides, as it does for a wrong key.
  const bool haveKey = key.size() == 16 && Aes128SetDecryptKey(key.data(), &schedule) == 0;
  // Mark A lies inside block A (bytes 32 to 47) and mark B inside block B (288 to 303), so each
  // block is deciphered only when its mark does not already read plain. A plain block A also
  // leaves block B untouched.
  if (IsZvReserveMagicB(record + kMarkA)) {
    Report(203, "decrypt_zv_reserve", "");
    return 0;
  }
  if (haveKey) Aes128DecryptBlock(record + kBlockA, record + kBlockA, &schedule);
  if (IsZvReserveMagicB(record + kMarkB)) {
    Report(216, "decrypt_zv_reserve", "");
    return 0;
  }
  if (haveKey) Aes128DecryptBlock(record + kBlockB, record + kBlockB, &schedule);
  return 0;
}

int ZvReserveInfoLib::ReadZvReservePartition(const std::vector<uint8_t>& partition) {
  const char* function = "ReadZvReservePartition";
  if (partition.size() < kZvReserveRecordSize) {
    Report(265, function, " error");
    return -22;
  }
  // The copy is deciphered in place, so the caller's partition bytes stay as they were.
  std::vector<uint8_t> record(partition.begin(), partition.begin() + kZvReserveRecordSize);
  if (!IsZvReserveMagic(record.data())) {
    Report(274, function, " error");
    return -1;
  }
  decrypt_zv_reserve(record.data());
  if (!IsZvReserveMagicB(record.data() + kMarkA)) {
    Report(284, function, " error");
    return -1;
  }
  // All three fields come from block A: bit 0 of byte 32, the high nibble of byte 33 (0 to 15, of
  // which RegionText names 0 to 5 and shows the rest as ERR), and bytes 36 to 39 read
  // little-endian.
  EverUnlocked = (record[kBlockA] & 1) != 0;
  RegionCode = static_cast<uint8_t>(record[kBlockA + 1] >> 4);
  Value = uint32_t{record[36]} | (uint32_t{record[37]} << 8) | (uint32_t{record[38]} << 16) |
          (uint32_t{record[39]} << 24);
  Report(291, function, " done");
  return 0;
}

int ZvReserveInfoLib::GetAttributes(std::vector<std::string>& names, std::vector<std::string>& values) const {
  if (names.size() != values.size()) return -22;
  names.emplace_back("SKU");
  values.emplace_back(RegionText(RegionCode));
  names.emplace_back("Ever Unlocked");
  values.emplace_back(EverUnlocked ? "Yes" : "No");
  return 0;
}
