#pragma once
// The largest partition either engine reads into memory at once (a device-status, battery
// or board partition). A size from the firmware beyond it is refused before anything is
// allocated or read: one bad value must fail its own row, never take the memory of every
// row (an allocation the kernel overcommits fails only when it is filled, and then the
// whole process is killed).
#include <cstdint>

inline constexpr uint64_t kMaxPartitionBufferBytes = 0x20000000;  // 512 MiB, as a plain image
