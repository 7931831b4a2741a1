/*
 * Reads program-node attribute texts as plain decimal numbers and combines them with
 * overflow-checked arithmetic, so a node's byte range is either exact or absent. It also checks
 * the file name, key and IV arguments of backup and restore before any file is touched. It also
 * allocates the data commands' piece buffer, falling back to a smaller fixed size when the
 * negotiated one cannot be had.
 */
#include "qualcomm/firehose_node_values.h"

#include <new>

#include "core/base/logger.h"
#include "core/records/partition_records.h"
#include "package/zv_encode.h"

std::optional<int64_t> NodeNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    // Any non-digit rejects the whole text, including a sign, a blank or a trailing character.
    if (c < '0' || c > '9') return std::nullopt;
    // The bound is checked before multiplying: after 922337203685477580, a digit 7 gives
    // INT64_MAX, but a digit 8 fails because (INT64_MAX - 8) / 10 is 922337203685477579.
    if (value > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<int64_t> NodeSectorCount(const std::string& text) {
  // Unlike NodeNumber, an empty count is a valid zero here.
  return text.empty() ? std::optional<int64_t>(0) : NodeNumber(text);
}

std::optional<int64_t> CheckedProduct(int64_t a, int64_t b) {
  int64_t product = 0;
  // Negative operands are rejected even when their product would fit.
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

std::optional<int64_t> CheckedSum(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

std::optional<int64_t> RangeBytes(const ProgramNodeStruct& node) {
  const std::optional<int64_t> sectorSize = NodeNumber(node.SECTOR_SIZE_IN_BYTES);
  const std::optional<int64_t> sectors = NodeSectorCount(node.num_partition_sectors);
  if (!sectorSize || !sectors) return std::nullopt;
  // For example, a size of "512" and a count of "8" give 4096.
  return CheckedProduct(*sectorSize, *sectors);
}

bool CheckBackupArguments(const uint8_t* key, uint64_t keySize, const uint8_t* iv,
                          uint64_t ivSize, const std::string& fileName, const char* op) {
  const char* failure = nullptr;
  // The checks run in this order and only the first failure is logged, so a call with an empty
  // file name and a null key reports just the file name.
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
