/*
 * Stamps the fixed category sets onto a partition. ApplyPartitionCategories walks
 * PartitionCategorySets in table order, and each set that lists the partition's name adds its bit
 * to CategoryMask and copies every flag the set gives a value. Flags without a value leave the
 * partition as it was, and a later set's value overwrites an earlier one, so the table order
 * settles any clash.
 */
#include "config/partition_categories.h"

#include <algorithm>

namespace {
// Not offered for selection, not part of the image, confirmed before writing.
constexpr CategoryFlags kHidden{.FlashSelected = false, .Selectable = false, .InImage = false,
                                .Protected = true};
}  // namespace

// "binfo" is a member of both the battery and the change-board sets, so it gets bits 7 and 8 (mask
// 0x180). Change Board's empty flags keep what Battery Info forced.
const std::vector<PartitionCategorySet> PartitionCategorySets = {
    {PARTITION_CATEGORY_USERDATA,
     {"userdata", "metadata"},
     {.FlashSelected = true, .EraseFirst = true, .Selectable = true, .InImage = true, .Protected = true}},
    {PARTITION_CATEGORY_FUSE, {"secdata", "efuse"}, kHidden},
    {PARTITION_CATEGORY_SECURITY,
     {"frp", "seccfg"},
     {.FlashSelected = false, .Selectable = false, .InImage = true, .Protected = true}},
    {PARTITION_CATEGORY_LOGS, {"logdump", "zv_log", "zv_kmsg", "zv_uefi", "xbl_sc_logs", "expdb"}, kHidden},
    {PARTITION_CATEGORY_GPT, {"PrimaryGPT", "BackupGPT", "pgpt", "sgpt"}, {}},
    {PARTITION_CATEGORY_DEVICE_STATUS, {"zv_reserve1"}, {}},
    {PARTITION_CATEGORY_BATTERY_INFO,
     {"binfo"},
     {.FlashSelected = false, .Selectable = false, .InImage = false, .Protected = true,
      .ReadBackAllowed = false}},
    {PARTITION_CATEGORY_CHANGE_BOARD, {"binfo"}, {}},
};

namespace {
// Only a flag that holds a value overwrites the field; nullopt keeps the partition model's
// setting.
void ApplyFlag(const std::optional<bool>& flag, bool* field) {
  if (flag) *field = *flag;
}

void ApplyFlags(const CategoryFlags& flags, PartitionStruct* partition) {
  ApplyFlag(flags.FlashSelected, &partition->FlashSelected);
  ApplyFlag(flags.EraseFirst, &partition->EraseFirst);
  ApplyFlag(flags.Selectable, &partition->Selectable);
  ApplyFlag(flags.InImage, &partition->InImage);
  ApplyFlag(flags.Protected, &partition->Protected);
  ApplyFlag(flags.ReadBackAllowed, &partition->ReadBackAllowed);
}
}  // namespace

// A null partition is ignored. Running this twice ORs the same bits and assigns the same values
// again, so nothing changes.
void ApplyPartitionCategories(PartitionStruct* partition) {
  if (partition == nullptr) return;
  for (const PartitionCategorySet& set : PartitionCategorySets) {
    // The comparison is exact, so "PrimaryGPT" matches but "primarygpt" does not.
    if (std::find(set.Names.begin(), set.Names.end(), partition->Name) == set.Names.end()) continue;
    partition->CategoryMask |= CategoryBit(static_cast<uint32_t>(set.Category));
    ApplyFlags(set.Flags, partition);
  }
}
