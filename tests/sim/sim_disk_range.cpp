#include "sim/sim_disk_range.h"

bool SectorsOnDisk(uint64_t first, uint64_t count, uint64_t sectors) {
  return first < sectors && count <= sectors - first;
}

bool BytesOnDisk(uint64_t first, uint64_t offset, uint64_t size, uint64_t sectors, uint32_t sectorSize) {
  if (first >= sectors) return false;
  uint64_t room = 0;  // bytes from the start of `first` to the end of the disk
  if (__builtin_mul_overflow(sectors - first, sectorSize, &room)) return false;
  return offset <= room && size <= room - offset;
}
