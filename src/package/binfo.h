#pragma once
// The battery record written to the phone's binfo partition: the mark "ZORVANE_MODIFY",
// the battery's manufacture date as YYYY-MM-DD, and zero bytes to the end of the buffer.
#include <cstdint>
#include <string>

struct BinfoRecord {
  static constexpr char kMark[] = "ZORVANE_MODIFY";  // 14 characters, stored without terminator
  static constexpr int64_t kMinBufferSize = 26;
};

// Fills buffer (size bytes) with the record. 0 written, 2 null buffer, 3 size refused,
// 4 date refused; the buffer is left untouched unless the result is 0.
int UpdateBinfoInformation(uint8_t* buffer, int64_t size, std::string date);

// True for an existing Gregorian date written exactly as YYYY-MM-DD.
bool IsValidDate(std::string date);
