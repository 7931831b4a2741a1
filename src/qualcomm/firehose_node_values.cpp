#include "qualcomm/firehose_node_values.h"

#include <cstdlib>
#include <new>

#include "core/base/logger.h"
#include "package/records/partition_records.h"
#include "package/zv_encode.h"

int64_t LeadingDecimal(const std::string& text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    if (value > (INT64_MAX - 9) / 10) return INT64_MAX;
    value = value * 10 + (c - '0');
  }
  return value;
}

int64_t DecimalValue(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

bool IsDecimal(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

uint64_t RangeBytes(const ProgramNodeStruct& node) {
  return static_cast<uint64_t>(DecimalValue(node.SECTOR_SIZE_IN_BYTES)) *
         static_cast<uint64_t>(DecimalValue(node.num_partition_sectors));
}

bool CheckBackupArguments(const uint8_t* key, uint64_t keySize, const uint8_t* iv,
                          uint64_t ivSize, const std::string& fileName, const char* op) {
  const char* failure = nullptr;
  if (fileName.empty()) failure = "[%s] Input FileName is NULL\n";
  else if (!key) failure = "[%s] Input KeyBuffer is NULL\n";
  else if (keySize == 0) failure = "[%s] Input KeySize is 0\n";
  else if (!iv) failure = "[%s] Input IvBuffer is NULL\n";
  else if (ivSize == 0) failure = "[%s] Input IvSize is 0\n";
  // The block header has room for a 32-byte key and a 16-byte IV only.
  else if (keySize > kZVKeyLength) failure = "[%s] Input KeySize is too large\n";
  else if (ivSize > kZVIvLength) failure = "[%s] Input IvSize is too large\n";
  if (!failure) return true;
  GlobalLogger.Log(LOG_LEVEL_ERROR, failure, op);
  return false;
}

std::unique_ptr<uint8_t[]> AllocatePieceBuffer(int32_t payloadSize, uint32_t* size) {
  constexpr uint32_t kFallbackSize = 4096;
  std::unique_ptr<uint8_t[]> buffer(
      payloadSize > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(payloadSize)] : nullptr);
  *size = static_cast<uint32_t>(payloadSize);
  if (!buffer) {
    buffer.reset(new (std::nothrow) uint8_t[kFallbackSize]);
    *size = buffer ? kFallbackSize : 0;
  }
  return buffer;
}
