/*
 * Refuses a block length above the 32-bit limit, reporting both the length and the limit.
 */
#include "package/block_length.h"

#include "core/base/console.h"

bool CheckBlockLength(uint64_t length, const char* what) {
  if (length <= kMaxBlockLength) return true;
  ConsoleErr() << what << " too large: " << length << ", limit: " << kMaxBlockLength << "\n";
  return false;
}
