#pragma once
// The replies of the download agent that the session reads, parsed from the library's
// reply buffer: never beyond the buffer's bytes, whether or not the library ended the text
// with a zero byte.
#include <cstdint>
#include <string>
#include <vector>

// A parse result: 0, a tinyxml2 error code, or kReplyMissingElement.
inline constexpr int kReplyMissingElement = -1;

struct DevicePartition {
  std::string name;
  uint64_t start = 0;
  uint64_t size = 0;
};

// CMD:GET-HW-INFO: "da_hw_info" with "product_id" (an element without text gives "").
int ParseHwInfoReply(const uint8_t* reply, size_t capacity, std::string* productId);
// CMD:READ-PARTITION-TABLE: "partition_table" with "pt" children of name, start and size
// (decimal, or hexadecimal after "0x"/"0X"). A "pt" lacking one of them is refused.
int ParsePartitionTableReply(const uint8_t* reply, size_t capacity, std::vector<DevicePartition>* table);
