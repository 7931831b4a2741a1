// Partition categories and selection flags of the current platform's partition model.
#include <cstdlib>

#include "config/config_provider.h"
#include "config/partition_categories.h"

namespace {
// Categories run from 1 to 9; in HasFlashSelectionInCategory, 0 stands for "no category".
constexpr uint32_t kHighestCategory = 9;
}  // namespace

bool ConfigProvider::ForEachPartition(const std::function<void(PartitionStruct&)>& fn) {
  // The platform follows from the project id; for an unknown platform fn is never called, so the
  // Clear methods do nothing and the Has methods return false.
  switch (ProjectPlatform(mProjectId)) {
    case kPlatformQualcomm:
      for (PartitionEntryStruct& entry : mRawProgramConfig.PartitionTable) fn(entry.Partition);
      return true;
    case kPlatformMediaTek:
      for (PartitionStruct& partition : mScatterConfig.Partitions) fn(partition);
      return true;
    default:
      return false;
  }
}

void ConfigProvider::SetQualcommBootLun() {
  for (const PartitionEntryStruct& entry : mRawProgramConfig.PartitionTable) {
    // Uses the first entry with the boot partition's name that has at least one program node;
    // without one, BootLun keeps its value.
    if (entry.Partition.Name != mRawProgramConfig.BootPartitionName || entry.ProgramNodes.empty()) continue;
    // The leading decimal number of the text, 0 when there is none.
    const std::string& lun = entry.ProgramNodes.front().physical_partition_number;
    // "4" gives 4, and "" or text without a leading number gives 0.
    mRawProgramConfig.BootLun = static_cast<int32_t>(std::strtol(lun.c_str(), nullptr, 10));
    return;
  }
}

void ConfigProvider::ApplyPartitionCategoriesToAll() {
  ForEachPartition([](PartitionStruct& partition) { ApplyPartitionCategories(&partition); });
  // The boot LUN is set only for Qualcomm, after the categories are applied.
  if (ProjectPlatform(mProjectId) == kPlatformQualcomm) SetQualcommBootLun();
}

void ConfigProvider::ClearFlashSelection() {
  ForEachPartition([](PartitionStruct& partition) { partition.FlashSelected = false; });
}

void ConfigProvider::ClearReadBackSelection() {
  ForEachPartition([](PartitionStruct& partition) { partition.ReadBackSelected = false; });
}

bool ConfigProvider::AnyPartition(const std::function<bool(const PartitionStruct&)>& test) {
  bool found = false;
  // Once found is true, test is no longer called, though every partition is still visited.
  ForEachPartition([&](PartitionStruct& partition) { found = found || test(partition); });
  return found;
}

bool ConfigProvider::HasFlashSelectionInCategory(uint32_t n) {
  if (n > kHighestCategory) return false;
  return AnyPartition([n](const PartitionStruct& partition) {
    // With n 0 only partitions that carry no category match; otherwise the partition must carry
    // bit n.
    const bool inCategory = n == 0 ? partition.CategoryMask == 0 : (partition.CategoryMask & CategoryBit(n)) != 0;
    return partition.FlashSelected && inCategory;
  });
}

bool ConfigProvider::SetUserdataFlashSelection(bool value) {
  bool changed = false;
  ForEachPartition([&](PartitionStruct& partition) {
    // Partitions without the userdata bit are untouched; the result is false only when no
    // partition carries that bit.
    if ((partition.CategoryMask & CategoryBit(PARTITION_CATEGORY_USERDATA)) == 0) return;
    partition.FlashSelected = value;
    changed = true;
  });
  return changed;
}

bool ConfigProvider::HasFlashSelection() {
  return AnyPartition([](const PartitionStruct& partition) { return partition.FlashSelected; });
}

bool ConfigProvider::HasReadBackSelection() {
  return AnyPartition([](const PartitionStruct& partition) { return partition.ReadBackSelected; });
}

bool ConfigProvider::HasPartitionInCategory(uint32_t n) {
  // Unlike HasFlashSelectionInCategory, 0 is rejected here.
  if (n == 0 || n > kHighestCategory) return false;
  return AnyPartition([n](const PartitionStruct& partition) { return (partition.CategoryMask & CategoryBit(n)) != 0; });
}
