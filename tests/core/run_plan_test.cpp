/*
 * Tests MakeRunPlan, which copies a ConfigProvider's settings, partition table and patches into a
 * RunPlan shared as const. Edits made to the configuration afterwards do not reach the plan. Other
 * tests cover how the plan derives bootLun and flashesPartitionTable, and SharedOf, which hands
 * out pointers into the configuration.
 */
#include "config/run_plan.h"

#include <gtest/gtest.h>

#include "config/config_provider.h"
#include "config/partition_categories.h"

namespace {

// One partition, loaded with a file, and one program node labelled with its name on the given LUN.
PartitionEntryStruct Entry(const std::string& name, const std::string& lun) {
  PartitionEntryStruct entry;
  entry.Partition.ApplyLoadDefaults(name, true);
  ProgramNodeStruct node;
  node.label = name;
  node.physical_partition_number = lun;
  entry.ProgramNodes.push_back(node);
  return entry;
}

// A Qualcomm configuration in the middle of a Change Board Restore, with its categories.
std::unique_ptr<ConfigProvider> Configured() {
  // Project 0x10001 lies below 0x20000, on the platform that gets a boot LUN.
  auto config = std::make_unique<ConfigProvider>(ConfigEnvironment{.currentDir = "/"});
  EXPECT_TRUE(config->SetProject(0x10001));
  config->mProjectCode = "47101";
  config->mRawProgramConfig.PartitionTable = {Entry("PrimaryGPT", "0"), Entry("xbl_a", "3"), Entry("boot_a", "4")};
  config->mRawProgramConfig.PatchList.resize(2);
  // Categories must be applied before planning. The plan reads the GPT bit and finds the boot
  // partition by category.
  config->ApplyPartitionCategoriesToAll();
  config->mTaskType = TASK_TYPE_CHANGE_BOARD;
  config->mTaskStage = TASK_STAGE_RESTORE;
  config->mRebootAfterComplete = false;
  config->mImageType = IMAGE_TYPE_PACKAGE;
  config->mPackageFilePath = "/fw/a.zvpi";
  config->mReadBackDir = "/out/ReadBackFiles";
  config->mWorkDir = "/out/";
  config->mBatteryManufactureDate = "2024-03-15";
  return config;
}

TEST(RunPlan, HoldsTheConfigurationAsItStoodAtStart) {
  const auto config = Configured();
  // The plan is taken first; every change below comes after it.
  const std::shared_ptr<const RunPlan> plan = MakeRunPlan(*config);

  // What the window may change while the rows run.
  config->mTaskType = TASK_TYPE_FLASH;
  config->mTaskStage = TASK_STAGE_BACKUP;
  config->mRebootAfterComplete = true;
  config->mReadBackDir = "elsewhere";
  config->mPackageFilePath.clear();
  config->mBatteryManufactureDate.clear();
  config->ClearFlashSelection();
  config->mRawProgramConfig.PartitionTable.clear();

  EXPECT_EQ(plan->task, TASK_TYPE_CHANGE_BOARD);
  EXPECT_EQ(plan->stage, TASK_STAGE_RESTORE);
  EXPECT_FALSE(plan->rebootAfterComplete);
  EXPECT_EQ(plan->projectId, 0x10001);
  EXPECT_EQ(plan->projectCode, "47101");
  EXPECT_EQ(plan->imageType, IMAGE_TYPE_PACKAGE);
  EXPECT_EQ(plan->packagePath, "/fw/a.zvpi");
  EXPECT_EQ(plan->readBackDir, "/out/ReadBackFiles");
  EXPECT_EQ(plan->workDir, "/out/");
  EXPECT_EQ(plan->batteryManufactureDate, "2024-03-15");
  // The partition table was copied, so clearing the configuration's table leaves three entries
  // here.
  ASSERT_EQ(plan->partitions.size(), 3u);
  EXPECT_TRUE(plan->partitions[0].Partition.FlashSelected);
  EXPECT_EQ(plan->partitions[2].ProgramNodes.front().label, "boot_a");
  EXPECT_EQ(plan->patches.size(), 2u);
  EXPECT_EQ(plan->bootLun, 3);  // the LUN of the boot partition, xbl_a
  // This holds because PrimaryGPT, which carries the GPT bit, is still flash-selected in the copy.
  EXPECT_TRUE(plan->flashesPartitionTable);
}

TEST(RunPlan, SetsNoBootLunOutsideQualcommAndNoPartitionTableWhenItsPartitionIsNotFlashed) {
  auto config = Configured();
  for (PartitionEntryStruct& entry : config->mRawProgramConfig.PartitionTable) {
    // Unselecting every GPT-category partition means no partition table is flashed.
    if (entry.Partition.CategoryMask & CategoryBit(PARTITION_CATEGORY_GPT)) entry.Partition.FlashSelected = false;
  }
  EXPECT_FALSE(MakeRunPlan(*config)->flashesPartitionTable);
  // With project id 0, which is not a listed project, the plan has no boot LUN (-1).
  config->mProjectId = 0;
  EXPECT_EQ(MakeRunPlan(*config)->bootLun, -1);
}

TEST(RunPlan, SharesTheConfigurationsBackupRegisterAndProgrammers) {
  ConfigProvider config(ConfigEnvironment{.currentDir = "/"});
  // SharedOf returns pointers, not copies: backups is the configuration itself and programmers is
  // its resource provider. The configuration must outlive the RunShared.
  const RunShared shared = SharedOf(config);
  EXPECT_EQ(shared.backups, &config);
  EXPECT_EQ(shared.programmers, &config.mDpResourceProvider);
}

}  // namespace
