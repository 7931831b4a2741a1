#pragma once
// Partition categories: fixed sets of partition names that need handling their firmware
// entry does not say (erase before writing, keep out of selections, the partitions of the
// log, status, battery and change-board tasks). A member gets the set's CategoryMask bit and
// the flags listed for the set.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/partition_records.h"

enum PartitionCategory : int32_t {
  PARTITION_CATEGORY_USERDATA = 1,
  PARTITION_CATEGORY_FUSE = 2,
  PARTITION_CATEGORY_SECURITY = 3,
  PARTITION_CATEGORY_LOGS = 4,
  PARTITION_CATEGORY_GPT = 5,
  PARTITION_CATEGORY_DEVICE_STATUS = 6,
  PARTITION_CATEGORY_BATTERY_INFO = 7,
  PARTITION_CATEGORY_CHANGE_BOARD = 8,
};

// The flags a set forces on its members; an empty one stays as the partition model set it.
struct CategoryFlags {
  std::optional<bool> FlashSelected = std::nullopt;
  std::optional<bool> EraseFirst = std::nullopt;
  std::optional<bool> Selectable = std::nullopt;
  std::optional<bool> InImage = std::nullopt;
  std::optional<bool> Protected = std::nullopt;
  std::optional<bool> ReadBackAllowed = std::nullopt;
};

struct PartitionCategorySet {
  int32_t Category;
  std::vector<std::string> Names;
  CategoryFlags Flags;
};

// The eight sets, in the order they are applied.
extern const std::vector<PartitionCategorySet> PartitionCategorySets;

// Bit n of a CategoryMask.
constexpr uint64_t CategoryBit(uint32_t category) { return uint64_t{1} << category; }

// Applies every set whose names contain the partition's name (exact, case-sensitive), in set
// order: the set's bit joins the mask and its flags are applied. Applying twice changes nothing.
void ApplyPartitionCategories(PartitionStruct* partition);
