/*
 * Decides whether a partition takes part in a task with one switch. Flash and ReadBack use the
 * user's selection flags, and the other tasks test their category bit in CategoryMask.
 */
#include "config/task_selection.h"

#include "config/partition_categories.h"
#include "config/task_types.h"

bool SelectedForTask(const PartitionStruct& partition, int32_t task) {
  // This tests the mask bit that ApplyPartitionCategories set for the category.
  const auto inCategory = [&](PartitionCategory category) {
    return (partition.CategoryMask & CategoryBit(category)) != 0;
  };
  switch (task) {
    case TASK_TYPE_FLASH: return partition.FlashSelected;
    case TASK_TYPE_READBACK: return partition.ReadBackSelected;
    case TASK_TYPE_READBACK_LOGS: return inCategory(PARTITION_CATEGORY_LOGS);
    case TASK_TYPE_CHECK_STATUS: return inCategory(PARTITION_CATEGORY_DEVICE_STATUS);
    case TASK_TYPE_UPDATE_BATTERY_INFO: return inCategory(PARTITION_CATEGORY_BATTERY_INFO);
    case TASK_TYPE_CHANGE_BOARD: return inCategory(PARTITION_CATEGORY_CHANGE_BOARD);
    // An unknown task selects no partition.
    default: return false;
  }
}
