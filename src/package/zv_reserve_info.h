#pragma once
// The device-information record at the start of the "zv_reserve1" partition: a plain mark,
// then two AES-128 blocks (enciphered under a record key that the tool builds at run time
// from two product constants) of which the first holds the region and unlock flags.
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kZvReserveRecordSize = 1024;

// The decoded device information; a small copyable value.
class ZvReserveInfoLib {
 public:
  // 0 decoded, -22 fewer than 1024 bytes, -1 a mark is wrong. The fields change only on 0.
  int ReadZvReservePartition(const std::vector<uint8_t>& partition);
  // Appends the rows "SKU" and "Ever Unlocked"; -22 (and no change) when the two lists
  // differ in length.
  int GetAttributes(std::vector<std::string>& names, std::vector<std::string>& values) const;

  bool EverUnlocked = false;
  uint8_t RegionCode = 0;
  uint32_t Value = 0;
};

// Deciphers the blocks of a 1024-byte record in place, leaving a block that is already
// plain as it is. Returns 0.
int decrypt_zv_reserve(uint8_t* record);
// The 16-byte record key.
std::vector<uint8_t> MakeZvReserveKey();
bool IsZvReserveMagic(const uint8_t* bytes);   // 10 bytes "ZORVANE-V1"
bool IsZvReserveMagicB(const uint8_t* bytes);  // 7 bytes "ZORVANE"
