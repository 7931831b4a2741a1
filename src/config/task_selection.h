#pragma once
// Which partitions a task works on: Flash and ReadBack the ones the user chose for them,
// every other task the members of its own category. Both engines size and walk a run by it.
#include <cstdint>

#include "core/records/partition_records.h"

bool SelectedForTask(const PartitionStruct& partition, int32_t task);
