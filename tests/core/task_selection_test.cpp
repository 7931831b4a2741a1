/*
 * Tests SelectedForTask. Flash and Readback follow the user's FlashSelected and ReadBackSelected
 * choices, and every other task follows one category bit in CategoryMask.
 */
#include "config/task_selection.h"

#include <gtest/gtest.h>

#include "config/partition_categories.h"
#include "config/task_types.h"

namespace {

// Sets only the three fields SelectedForTask reads.
PartitionStruct Partition(bool flash, bool readBack, uint64_t categories) {
  PartitionStruct partition;
  partition.FlashSelected = flash;
  partition.ReadBackSelected = readBack;
  partition.CategoryMask = categories;
  return partition;
}

TEST(TaskSelection, FlashAndReadBackFollowTheChoiceEveryOtherTaskItsCategory) {
  // Holds all four task categories so a case can remove just one of them.
  const uint64_t everyCategory = CategoryBit(PARTITION_CATEGORY_LOGS) | CategoryBit(PARTITION_CATEGORY_DEVICE_STATUS) |
                                 CategoryBit(PARTITION_CATEGORY_BATTERY_INFO) |
                                 CategoryBit(PARTITION_CATEGORY_CHANGE_BOARD);
  const struct {
    int32_t task;
    PartitionCategory category;
  } byCategory[] = {{TASK_TYPE_READBACK_LOGS, PARTITION_CATEGORY_LOGS},
                    {TASK_TYPE_CHECK_STATUS, PARTITION_CATEGORY_DEVICE_STATUS},
                    {TASK_TYPE_UPDATE_BATTERY_INFO, PARTITION_CATEGORY_BATTERY_INFO},
                    {TASK_TYPE_CHANGE_BOARD, PARTITION_CATEGORY_CHANGE_BOARD}};
  for (const auto& c : byCategory) {
    SCOPED_TRACE(c.task);
    EXPECT_TRUE(SelectedForTask(Partition(false, false, CategoryBit(c.category)), c.task));
    // Both choices set and every other category present still give false, so these tasks ignore
    // the user's choices.
    EXPECT_FALSE(SelectedForTask(Partition(true, true, everyCategory & ~CategoryBit(c.category)), c.task));
  }
  EXPECT_TRUE(SelectedForTask(Partition(true, false, 0), TASK_TYPE_FLASH));
  // Flash ignores both the categories and ReadBackSelected.
  EXPECT_FALSE(SelectedForTask(Partition(false, true, everyCategory), TASK_TYPE_FLASH));
  EXPECT_TRUE(SelectedForTask(Partition(false, true, 0), TASK_TYPE_READBACK));
  EXPECT_FALSE(SelectedForTask(Partition(true, false, everyCategory), TASK_TYPE_READBACK));
  // An unknown task number selects nothing.
  EXPECT_FALSE(SelectedForTask(Partition(true, true, everyCategory), 6)) << "no such task";
}

}  // namespace
