#pragma once
// Whether a command's range lies on a simulated disk. A phone checks a range in its own
// units, sectors, before it turns them into bytes: a sector number times the sector size
// wraps past 2^64 to the start of the disk (2^52 sectors of 4096 bytes are byte 0 again),
// so nothing is multiplied until the range is known to lie on the disk.
#include <cstdint>

// `count` sectors from sector `first` on a disk of `sectors` sectors. The first sector is
// always one of the disk's, even for an empty range.
bool SectorsOnDisk(uint64_t first, uint64_t count, uint64_t sectors);

// `size` bytes from byte `offset` of sector `first` (the offset may run into the sectors
// after it) on a disk of `sectors` sectors of `sectorSize` bytes.
bool BytesOnDisk(uint64_t first, uint64_t offset, uint64_t size, uint64_t sectors, uint32_t sectorSize);
