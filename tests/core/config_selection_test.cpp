/*
 * Checks how ApplyPartitionCategoriesToAll marks the partitions of the loaded model for the chosen
 * project, and how the selection helpers then read and change those marks. Project 0x10001 works
 * on mRawProgramConfig.PartitionTable and project 0x20001 on mScatterConfig.Partitions; with no
 * project set, every call leaves the tables as they were. The helpers read CategoryMask, in which
 * bit n stands for category n, as the masks and categories below pair up.
 */
#include <gtest/gtest.h>

#include <memory>

#include "config/config_provider.h"
#include "config/partition_categories.h"

namespace {

// Builds one table entry with load defaults, marking the partition as having a file only when a
// file name is given, plus one program node carrying the label, file and LUN text.
PartitionEntryStruct Entry(const std::string& label, const std::string& file, const std::string& lun) {
  PartitionEntryStruct entry;
  entry.Partition.ApplyLoadDefaults(label, !file.empty());
  ProgramNodeStruct node;
  node.label = label;
  node.filename = file;
  node.physical_partition_number = lun;
  entry.ProgramNodes.push_back(node);
  return entry;
}

// A Qualcomm model as the rawprogram loader leaves it.
std::unique_ptr<ConfigProvider> QualcommConfig(const std::string& bootLun = "1") {
  // The project is set first because categories are applied only when a project is chosen. bootLun
  // becomes the LUN text of xbl_a, the table's second entry.
  auto config = std::make_unique<ConfigProvider>(ConfigEnvironment{.currentDir = "/"});
  EXPECT_TRUE(config->SetProject(0x10001));
  auto& table = config->mRawProgramConfig.PartitionTable;
  table.push_back(Entry("PrimaryGPT", "gpt_main0.bin", "0"));
  table.push_back(Entry("xbl_a", "xbl.elf", bootLun));
  table.push_back(Entry("boot_a", "boot.img", "4"));
  table.push_back(Entry("userdata", "", "0"));
  table.push_back(Entry("metadata", "", "0"));
  table.push_back(Entry("secdata", "", "0"));
  table.push_back(Entry("logdump", "", "0"));
  table.push_back(Entry("binfo", "", "0"));
  table.push_back(Entry("BackupGPT", "gpt_backup0.bin", "0"));
  return config;
}

// Finds a partition by name. A missing name records a failure and returns a static default, so the
// test can go on.
const PartitionStruct& Partition(ConfigProvider& config, const std::string& name) {
  for (const auto& entry : config.mRawProgramConfig.PartitionTable) {
    if (entry.Partition.Name == name) return entry.Partition;
  }
  static PartitionStruct none;
  ADD_FAILURE() << "no partition " << name;
  return none;
}

TEST(ConfigSelection, CategoriesMarkTheQualcommModelAndFindTheBootLun) {
  auto config = QualcommConfig();
  // BootLun is preset to 7, so the final check shows it is recomputed from xbl_a's node rather
  // than kept.
  config->mRawProgramConfig.BootLun = 7;
  config->ApplyPartitionCategoriesToAll();

  // Bit n is category n: 0x2 is category 1, 0x4 is category 2, 0x10 is category 4 and 0x20 is
  // category 5, while binfo's 0x180 sets both 7 and 8.
  const std::pair<const char*, uint64_t> masks[] = {
      {"PrimaryGPT", 0x20}, {"BackupGPT", 0x20}, {"xbl_a", 0}, {"boot_a", 0}, {"userdata", 0x2},
      {"metadata", 0x2},    {"secdata", 0x4},    {"logdump", 0x10}, {"binfo", 0x180},
  };
  for (const auto& [name, mask] : masks) EXPECT_EQ(Partition(*config, name).CategoryMask, mask) << name;

  const PartitionStruct& userdata = Partition(*config, "userdata");
  EXPECT_TRUE(userdata.FlashSelected && userdata.EraseFirst && userdata.Selectable && userdata.InImage &&
              userdata.Protected);
  const PartitionStruct& secdata = Partition(*config, "secdata");
  // secdata is left unflashed, unselectable and outside the image, while binfo cannot be read
  // back.
  EXPECT_FALSE(secdata.FlashSelected || secdata.Selectable || secdata.InImage);
  const PartitionStruct& binfo = Partition(*config, "binfo");
  EXPECT_FALSE(binfo.ReadBackAllowed);
  EXPECT_TRUE(binfo.Protected);
  const PartitionStruct& gpt = Partition(*config, "PrimaryGPT");
  EXPECT_TRUE(gpt.FlashSelected && gpt.Selectable && gpt.InImage && !gpt.Protected);

  EXPECT_EQ(config->mRawProgramConfig.BootLun, 1);
}

TEST(ConfigSelection, BootLunIsTheLeadingNumberOfTheBootPartitionsFirstNode) {
  // The leading digits of the LUN text are parsed after leading spaces: " 3" gives 3, "2x" gives
  // 2, and empty or non-numeric text gives 0.
  const std::pair<std::string, int32_t> cases[] = {{"0", 0}, {"1", 1}, {" 3", 3}, {"2x", 2}, {"", 0}, {"x", 0}};
  for (const auto& [text, lun] : cases) {
    auto config = QualcommConfig(text);
    config->ApplyPartitionCategoriesToAll();
    EXPECT_EQ(config->mRawProgramConfig.BootLun, lun) << "'" << text << "'";
  }

  auto withoutBoot = QualcommConfig();
  // Erasing index 1 removes xbl_a, and BootLun then keeps its initial 1, as in the no-project
  // test.
  withoutBoot->mRawProgramConfig.PartitionTable.erase(withoutBoot->mRawProgramConfig.PartitionTable.begin() + 1);
  withoutBoot->ApplyPartitionCategoriesToAll();
  EXPECT_EQ(withoutBoot->mRawProgramConfig.BootLun, 1);
}

TEST(ConfigSelection, FlashSelectionByCategory) {
  auto config = QualcommConfig();
  config->ApplyPartitionCategoriesToAll();
  // Category 0 covers partitions in no category, so boot_a's flash selection makes it true.
  EXPECT_TRUE(config->HasFlashSelectionInCategory(0));   // boot_a, in no set
  EXPECT_TRUE(config->HasFlashSelectionInCategory(1));   // userdata
  EXPECT_TRUE(config->HasFlashSelectionInCategory(5));   // the GPTs
  EXPECT_FALSE(config->HasFlashSelectionInCategory(2));  // secdata is never flashed
  EXPECT_FALSE(config->HasFlashSelectionInCategory(12));

  // Clearing the userdata selection also clears metadata, since both carry category 1. Setting it
  // back returns true.
  EXPECT_TRUE(config->SetUserdataFlashSelection(false));
  EXPECT_FALSE(config->HasFlashSelectionInCategory(1));
  EXPECT_FALSE(Partition(*config, "metadata").FlashSelected);
  EXPECT_TRUE(config->SetUserdataFlashSelection(true));
  EXPECT_TRUE(Partition(*config, "userdata").FlashSelected);

  config->ClearFlashSelection();
  for (uint32_t n = 0; n <= 9; ++n) EXPECT_FALSE(config->HasFlashSelectionInCategory(n)) << n;

  // Index 2 is boot_a, and ClearReadBackSelection clears the flag on every entry.
  config->mRawProgramConfig.PartitionTable[2].Partition.ReadBackSelected = true;
  config->ClearReadBackSelection();
  for (const auto& entry : config->mRawProgramConfig.PartitionTable) EXPECT_FALSE(entry.Partition.ReadBackSelected);
}

TEST(ConfigSelection, MediaTekModelUsesItsPartitionList) {
  ConfigProvider config(ConfigEnvironment{.currentDir = "/"});
  ASSERT_TRUE(config.SetProject(0x20001));
  for (const char* name : {"preloader", "userdata", "binfo", "frp"}) {
    PartitionStruct partition;
    // Only preloader is given a file.
    partition.ApplyLoadDefaults(name, std::string(name) == "preloader");
    config.mScatterConfig.Partitions.push_back(partition);
  }
  config.mRawProgramConfig.PartitionTable.push_back(Entry("userdata", "", "0"));
  config.ApplyPartitionCategoriesToAll();

  const auto& parts = config.mScatterConfig.Partitions;
  // preloader gets no category, userdata 0x2, binfo 0x180 and frp bit 3, while the raw-program
  // entry keeps a zero mask.
  EXPECT_EQ(parts[0].CategoryMask, 0u);
  EXPECT_EQ(parts[1].CategoryMask, 0x2u);
  EXPECT_EQ(parts[2].CategoryMask, 0x180u);
  EXPECT_EQ(parts[3].CategoryMask, 0x8u);
  EXPECT_EQ(config.mRawProgramConfig.PartitionTable[0].Partition.CategoryMask, 0u) << "other platform untouched";
  EXPECT_TRUE(config.HasFlashSelectionInCategory(1));
  EXPECT_TRUE(config.SetUserdataFlashSelection(false));
  EXPECT_FALSE(config.HasFlashSelectionInCategory(1));
}

TEST(ConfigSelection, WithoutAProjectNothingIsTouched) {
  auto config = QualcommConfig();
  ConfigProvider empty(ConfigEnvironment{.currentDir = "/"});
  // The provider without a project gets a copy of the Qualcomm table plus one read-back flag, so
  // any change made by the calls would show against the snapshot.
  empty.mRawProgramConfig.PartitionTable = config->mRawProgramConfig.PartitionTable;
  empty.mRawProgramConfig.PartitionTable[3].Partition.ReadBackSelected = true;
  const auto before = empty.mRawProgramConfig.PartitionTable;

  empty.ApplyPartitionCategoriesToAll();
  empty.ClearFlashSelection();
  empty.ClearReadBackSelection();
  // With no project the userdata selection call reports false, and no category reports a flash
  // selection.
  EXPECT_FALSE(empty.SetUserdataFlashSelection(true));
  for (uint32_t n = 0; n <= 9; ++n) EXPECT_FALSE(empty.HasFlashSelectionInCategory(n));

  for (size_t i = 0; i < before.size(); ++i) {
    const PartitionStruct& a = before[i].Partition;
    const PartitionStruct& b = empty.mRawProgramConfig.PartitionTable[i].Partition;
    EXPECT_EQ(a.CategoryMask, b.CategoryMask);
    EXPECT_EQ(a.FlashSelected, b.FlashSelected);
    EXPECT_EQ(a.ReadBackSelected, b.ReadBackSelected);
  }
  EXPECT_EQ(empty.mRawProgramConfig.BootLun, 1);
}

}  // namespace
