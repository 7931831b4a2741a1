#include "config/random_draw.h"

#include <openssl/rand.h>

bool RandomBytesBelow(uint8_t* out, size_t count, unsigned limit) {
  if (limit == 0 || limit > 256) return false;
  // The largest multiple of limit that fits in a byte: draws at or above it are rejected.
  const unsigned accepted = 256 - 256 % limit;
  uint8_t pool[64];
  size_t filled = 0;
  while (filled < count) {
    if (RAND_bytes(pool, sizeof pool) != 1) return false;
    for (size_t i = 0; i < sizeof pool && filled < count; ++i) {
      if (pool[i] < accepted) out[filled++] = static_cast<uint8_t>(pool[i] % limit);
    }
  }
  return true;
}
