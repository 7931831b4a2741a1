/*
 * Argument checks shared by the block codec: a length limit, and a null check that reports the
 * first missing buffer argument.
 */
#include "package/block_args.h"

#include "core/base/console.h"

bool CheckBlockLength(uint64_t length, const char* what) {
  if (length <= kMaxBlockLength) return true;
  ConsoleErr() << what << " too large: " << length << ", limit: " << kMaxBlockLength << "\n";
  return false;
}

bool CheckBufferArgs(const void* dst, const void* dstSize, const void* src, const void* srcSize,
                     const char* dstSizeName, const char* srcSizeName) {
  // Checked in argument order: destination, its size, source, its size.
  const char* missing = !dst ? "Input DstBuf" : !dstSize ? dstSizeName : !src ? "Input SrcBuf" : !srcSize ? srcSizeName : nullptr;
  if (!missing) return true;
  ConsoleErr() << missing << " is NULL\n";
  return false;
}
