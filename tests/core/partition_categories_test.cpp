/*
 * Tests ApplyPartitionCategories. It ORs category bits into CategoryMask by exact partition name,
 * and for some categories it overrides the flags that ApplyLoadDefaults set. Each case also checks
 * that a second application changes nothing, and that bits already present survive.
 */
#include "config/partition_categories.h"

#include <gtest/gtest.h>

namespace {

// Load defaults of a partition with an image file (hasFile) or without one.
PartitionStruct Loaded(const std::string& name, bool hasFile) {
  // Defaults come first because categories adjust the flags afterwards. hasFile chooses the
  // baseline, for example Protected without a file.
  PartitionStruct partition;
  partition.ApplyLoadDefaults(name, hasFile);
  return partition;
}

struct Flags {
  bool flash, erase, selectable, inImage, isProtected, readBackAllowed;
};

// Bundles the six flags so a whole expected row can be compared at once.
Flags FlagsOf(const PartitionStruct& p) {
  return {p.FlashSelected, p.EraseFirst, p.Selectable, p.InImage, p.Protected, p.ReadBackAllowed};
}

void ExpectFlags(const PartitionStruct& p, Flags want) {
  Flags got = FlagsOf(p);
  EXPECT_EQ(got.flash, want.flash) << p.Name;
  EXPECT_EQ(got.erase, want.erase) << p.Name;
  EXPECT_EQ(got.selectable, want.selectable) << p.Name;
  EXPECT_EQ(got.inImage, want.inImage) << p.Name;
  EXPECT_EQ(got.isProtected, want.isProtected) << p.Name;
  EXPECT_EQ(got.readBackAllowed, want.readBackAllowed) << p.Name;
}

TEST(ApplyPartitionCategories, SetsTheBitsAndFlagsOfEveryMatchingSet) {
  struct Case {
    const char* name;
    bool hasFile;
    uint64_t mask;
    Flags flags;  // flash, erase, selectable, inImage, protected, readBackAllowed
  };
  // A mask may hold several bits; binfo's 0x180 means two sets at once, 0x80 and 0x100. The rows
  // marked "bit only" keep their load defaults, so PrimaryGPT with a file stays flashable and sgpt
  // without one stays protected. Names that do not match exactly get mask 0 and unchanged
  // defaults.
  const Case cases[] = {
      {"userdata", false, 0x2, {true, true, true, true, true, true}},
      {"metadata", true, 0x2, {true, true, true, true, true, true}},
      {"efuse", true, 0x4, {false, false, false, false, true, true}},
      {"frp", true, 0x8, {false, false, false, true, true, true}},
      {"seccfg", false, 0x8, {false, false, false, true, true, true}},
      {"xbl_sc_logs", false, 0x10, {false, false, false, false, true, true}},
      {"expdb", true, 0x10, {false, false, false, false, true, true}},
      {"PrimaryGPT", true, 0x20, {true, false, true, true, false, true}},   // bit only
      {"sgpt", false, 0x20, {false, false, false, false, true, true}},      // bit only
      {"zv_reserve1", false, 0x40, {false, false, false, false, true, true}},
      {"binfo", true, 0x180, {false, false, false, false, true, false}},
      // Exact, case-sensitive names only.
      {"USERDATA", true, 0, {true, false, true, true, false, true}},
      {"userdata_a", true, 0, {true, false, true, true, false, true}},
      {"primarygpt", false, 0, {false, false, false, false, true, true}},
  };
  for (const Case& c : cases) {
    PartitionStruct partition = Loaded(c.name, c.hasFile);
    ApplyPartitionCategories(&partition);
    EXPECT_EQ(partition.CategoryMask, c.mask) << c.name;
    ExpectFlags(partition, c.flags);

    // Applying the categories again must be idempotent for both the mask and the flags.
    PartitionStruct again = partition;
    ApplyPartitionCategories(&again);
    EXPECT_EQ(again.CategoryMask, partition.CategoryMask) << c.name << " applied twice";
    ExpectFlags(again, c.flags);
  }
}

TEST(ApplyPartitionCategories, KeepsBitsAlreadySet) {
  PartitionStruct partition = Loaded("frp", true);
  // A bit set beforehand (0x200) is kept, and frp adds 0x8, giving 0x208.
  partition.CategoryMask = 0x200;
  ApplyPartitionCategories(&partition);
  EXPECT_EQ(partition.CategoryMask, 0x208u);
  ApplyPartitionCategories(nullptr);  // no crash
}

}  // namespace
