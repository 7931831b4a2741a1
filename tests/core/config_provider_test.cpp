/*
 * Exercises ConfigProvider through its public fields and methods. It covers construction from a
 * ConfigEnvironment that supplies the current folder and a local-time converter, and the folder
 * paths derived from that folder. It also covers log folder validation, the cached tool version,
 * battery date formatting, project-table lookups, package file discovery, and the backup index
 * tied to files in the read-back folder. Each test builds its own provider, so no state carries
 * from one test to the next.
 */
#include "config/config_provider.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Returns a raw pointer that each caller wraps in a unique_ptr. A default-constructed converter is
// what the system-clock test below relies on.
ConfigProvider* MakeConfig(const std::string& dir, LocalTimeConverter localTime = {}) {
  return new ConfigProvider(ConfigEnvironment{.currentDir = dir, .localTime = std::move(localTime)});
}

// Serves as a local-time converter that treats local time as UTC, so the expected dates do not
// depend on the machine's time zone. It reports failure only when gmtime_r does.
bool UtcTime(int64_t time, std::tm* out) {
  std::time_t t = static_cast<std::time_t>(time);
  return gmtime_r(&t, out) != nullptr;
}

TEST(ConfigProvider, StartsInItsWorkingFolderWithTheInitialSessionState) {
  TempDir dir;
  std::unique_ptr<ConfigProvider> config(MakeConfig(dir.Path().string()));
  // The work folder is stored with a trailing slash, and the read-back folder is that folder plus
  // "ReadBackFiles", with no slash of its own.
  EXPECT_EQ(config->mWorkDir, dir.Path().string() + "/");
  EXPECT_EQ(config->mReadBackDir, dir.Path().string() + "/ReadBackFiles");
  EXPECT_FALSE(fs::exists(config->mReadBackDir)) << "no folder is created at construction";
  // The raw-program config holds a pointer to the provider's own mWorkDir string, so it sees any
  // later change to that string.
  EXPECT_EQ(config->mRawProgramConfig.ImageDirectory, &config->mWorkDir);
  EXPECT_EQ(config->mLogDirName, "LogFiles");
  EXPECT_TRUE(config->mLogDir.empty());

  const std::string names[] = {"Flash", "ReadBack", "ReadBack Logs", "Check Status",
                               "Update Battery Info", "Change Board"};
  // Only the change-board task has two stages; every other entry in the table has one.
  for (int t = 0; t < kTaskTypeCount; ++t) {
    EXPECT_EQ(config->mTaskNames[t], names[t]);
    EXPECT_EQ(config->mTaskStageCount[t], t == TASK_TYPE_CHANGE_BOARD ? 2 : 1) << names[t];
  }
  EXPECT_EQ(config->mStageNames[TASK_STAGE_BACKUP], "Backup");
  EXPECT_EQ(config->mStageNames[TASK_STAGE_RESTORE], "Restore");

  EXPECT_EQ(config->mTaskType, TASK_TYPE_FLASH);
  EXPECT_EQ(config->mTaskStage, 0);
  EXPECT_EQ(config->mNetworkState, NETWORK_STATE_NO_ANSWER);
  EXPECT_EQ(config->mImageType, IMAGE_TYPE_NONE);
  EXPECT_EQ(config->mProjectId, 0);
  EXPECT_TRUE(config->mProjectCode.empty());
  EXPECT_TRUE(config->mProductName.empty());
  EXPECT_TRUE(config->mRebootAfterComplete);
  EXPECT_FALSE(config->mSupportZvReserve);
  EXPECT_FALSE(config->mSupportBinfo);
  EXPECT_FALSE(config->mHasTitlePostfix);
  EXPECT_EQ(config->BackupCount(), 0u);
}

TEST(ConfigProvider, FallsBackToRelativeFoldersWithoutACurrentFolder) {
  // An empty current folder yields "./" and a bare relative read-back folder, and it leaves the
  // image directory pointer null.
  std::unique_ptr<ConfigProvider> config(MakeConfig(""));
  EXPECT_EQ(config->mWorkDir, "./");
  EXPECT_EQ(config->mReadBackDir, "ReadBackFiles");
  EXPECT_EQ(config->mRawProgramConfig.ImageDirectory, nullptr);  // files relative to the process

  // With "/" the slash is not doubled: "/" + "ReadBackFiles" gives "/ReadBackFiles".
  std::unique_ptr<ConfigProvider> root(MakeConfig("/"));
  EXPECT_EQ(root->mWorkDir, "/");
  EXPECT_EQ(root->mReadBackDir, "/ReadBackFiles");
}

TEST(ConfigProvider, ReadsACurrentFolderLongerThan260Characters) {
  TempDir dir;
  fs::path deep = dir.Path();
  // Six 60-character components plus their separators add 366 characters below the temp folder,
  // well above 260.
  for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(deep);
  fs::path before = fs::current_path();
  // The default constructor reads the process's current folder. The test switches into the deep
  // folder and restores the previous one before any assertion, so a failure cannot leave the
  // process elsewhere.
  fs::current_path(deep);
  std::unique_ptr<ConfigProvider> config(new ConfigProvider());
  fs::current_path(before);
  EXPECT_EQ(config->mWorkDir, deep.string() + "/");
  EXPECT_EQ(config->mReadBackDir, deep.string() + "/ReadBackFiles");
}

TEST(ConfigProvider, SetLogDirAcceptsOnlyAnExistingFolder) {
  TempDir dir;
  auto file = dir.WriteFile("plain.txt");
  std::unique_ptr<ConfigProvider> config(MakeConfig(dir.Path().string()));
  const std::string logDir = dir.Path().string();
  EXPECT_EQ(config->SetLogDir(logDir), logDir);
  EXPECT_EQ(config->mLogDir, logDir);
  // An empty string, a missing path and a regular file are each refused with an empty return, and
  // the folder accepted earlier stays in mLogDir.
  for (const std::string& refused : {std::string(), logDir + "/missing", file.string()}) {
    EXPECT_EQ(config->SetLogDir(refused), "") << refused;
    EXPECT_EQ(config->mLogDir, logDir) << refused;
  }
}

TEST(ConfigProvider, ToolVersionComesFromTheBuildAndIsCached) {
  ConfigProvider& config = *MakeConfig("/");
  // owner takes the object, so it is deleted even when the ASSERT below returns early.
  std::unique_ptr<ConfigProvider> owner(&config);
  const VersionInfoStruct* version = config.GetToolVersion();
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->Major, 2);
  EXPECT_EQ(version->Minor, 20);
  EXPECT_EQ(version->Build, 0);
  EXPECT_EQ(version->Revision, 0);
  // A second call returns the same pointer, so the version struct is built once and kept by the
  // provider.
  EXPECT_EQ(config.GetToolVersion(), version);
}

TEST(ConfigProvider, BatteryManufactureDateIsTheLocalDateOrZeros) {
  bool failConversion = false;
  // The lambda reads failConversion by reference, so each case can switch the converter's result
  // without building a new provider.
  std::unique_ptr<ConfigProvider> config(MakeConfig("/", [&](int64_t t, std::tm* out) {
    return !failConversion && UtcTime(t, out);
  }));
  struct Case {
    int64_t time;
    bool fail;
    const char* date;
  };
  // Dates are formatted as YYYY-MM-DD, for example 1714564800 becomes 2024-05-01. A negative time
  // gives zeros even though UtcTime could convert it, and a failed conversion also gives zeros
  // while the raw time is still stored.
  const Case cases[] = {
      {1714564800, false, "2024-05-01"},  // 1 May 2024 12:00
      {0, false, "1970-01-01"},
      {-1, false, "0000-00-00"},          // before 1970, although this converter would accept it
      {-86400 * 365, false, "0000-00-00"},
      {1714564800, true, "0000-00-00"},   // the conversion fails
  };
  for (const Case& c : cases) {
    failConversion = c.fail;
    config->SetBatteryManufactureTime(c.time);
    EXPECT_EQ(config->mBatteryManufactureTime, c.time);
    EXPECT_EQ(config->mBatteryManufactureDate, c.date) << c.time;
  }
}

TEST(ConfigProvider, BatteryManufactureDateBefore1970IsZerosWithTheSystemClock) {
  std::unique_ptr<ConfigProvider> config(MakeConfig("/"));
  // One day before the epoch gives zeros with the default converter as well.
  config->SetBatteryManufactureTime(-86400);
  EXPECT_EQ(config->mBatteryManufactureDate, "0000-00-00");
}

TEST(ConfigProvider, ProjectCodesMatchExactly) {
  std::unique_ptr<ConfigProvider> config(MakeConfig("/"));
  // Lookups compare the whole code case-sensitively, so a lower-case suffix, a surrounding space,
  // a shorter prefix or a longer name each give -1.
  const std::pair<std::string, int32_t> cases[] = {
      {"47113", 0x10001}, {"47312T", 0x20005}, {"47312", 0x20004}, {"47413", 0x10007},
      {"47312t", -1},     {"47312 ", -1},      {" 47312", -1},     {"", -1},
      {"4731", -1},       {"47411pro", -1},
  };
  for (const auto& [code, id] : cases) EXPECT_EQ(config->GetProjectIdByName(code), id) << code;
}

TEST(ConfigProvider, SetProjectTakesOnlyTableRows) {
  std::unique_ptr<ConfigProvider> config(MakeConfig("/"));
  EXPECT_TRUE(config->SetProject(0x10007));  // not offered by the chooser, still a product
  EXPECT_EQ(config->mProjectCode, "47413");
  EXPECT_EQ(config->mProductName, "Zorvane (47413)");

  // Each rejected id leaves the id, code and product name from the last accepted project
  // unchanged.
  for (int32_t refused : {0x20006, 0, -1, 0x10008, 0x30001, 0x20007}) {
    EXPECT_FALSE(config->SetProject(refused)) << std::hex << refused;
    EXPECT_EQ(config->mProjectId, 0x10007);
    EXPECT_EQ(config->mProjectCode, "47413");
    EXPECT_EQ(config->mProductName, "Zorvane (47413)");
  }

  // The id returned by GetProjectIdByName can be passed straight to SetProject.
  EXPECT_TRUE(config->SetProject(config->GetProjectIdByName("47312T")));
  EXPECT_EQ(config->mProjectId, 0x20005);
  EXPECT_EQ(config->mProductName, "Zorvane Dune Lite");
}

// Firmware copied from a system that ignores case keeps its upper-case extension.
TEST(ConfigProvider, FindsPackageFilesByTheirExtensionInAnyCase) {
  TempDir dir;
  // Only names with a stem and a ".zvpi" extension in any letter case are found, so ".zvpi",
  // "zvpi" and "x.zvpi.bak" are not.
  for (const char* name : {"a.zvpi", "B.ZVPI", "x.zvpi.bak", ".zvpi", "c.Zvpi", "zvpi"}) dir.WriteFile(name);
  fs::create_directory(dir.Path() / "folder.zvpi");  // folders count as entries too
  std::unique_ptr<ConfigProvider> config(MakeConfig(dir.Path().string()));
  std::vector<std::string> found = config->FindPackageFiles();
  // The order of the results is not fixed, hence the sort; in byte order "B.ZVPI" comes before
  // "a.zvpi".
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{dir.Slashed() + "B.ZVPI", dir.Slashed() + "a.zvpi",
                                             dir.Slashed() + "c.Zvpi", dir.Slashed() + "folder.zvpi"}));

  // A folder that does not exist yields an empty list rather than an error.
  std::unique_ptr<ConfigProvider> missing(MakeConfig((dir.Path() / "gone").string()));
  EXPECT_TRUE(missing->FindPackageFiles().empty());
}

TEST(ConfigProvider, BackupFilesInTheReadBackFolderGoAwayWithTheIndex) {
  TempDir dir;
  std::unique_ptr<ConfigProvider> config(MakeConfig(dir.Path().string()));
  // Each record gets its file name and key from Randomize, which is given BackupNameInUse to check
  // against names already indexed. The helper writes a small file under that name in the read-back
  // folder and then indexes the record.
  auto backup = [&](const std::string& partition) {
    PartitionEncryptInfo record;
    record.PartitionName = partition;
    EXPECT_TRUE(record.Randomize([&](std::string_view name) { return config->BackupNameInUse(name); }));
    std::ofstream(fs::path(config->mReadBackDir) / record.FileName) << "enciphered " << partition;
    config->AddBackupInfo(record);
    return record;
  };

  // A record without a partition name is not indexed.
  config->AddBackupInfo(PartitionEncryptInfo());  // nameless: ignored
  EXPECT_EQ(config->BackupCount(), 0u);
  // The test creates the read-back folder itself, since construction does not.
  fs::create_directory(config->mReadBackDir);
  PartitionEncryptInfo binfo = backup("binfo");
  PartitionEncryptInfo persist = backup("persist");
  EXPECT_STRNE(binfo.FileName, persist.FileName);
  EXPECT_TRUE(config->BackupNameInUse(binfo.FileName));

  PartitionEncryptInfo found;
  ASSERT_TRUE(config->FindBackupInfo("persist", &found));
  EXPECT_STREQ(found.FileName, persist.FileName);
  EXPECT_EQ(0, std::memcmp(found.Key, persist.Key, sizeof found.Key));
  // A null output pointer makes the lookup fail even for an indexed partition.
  EXPECT_FALSE(config->FindBackupInfo("persist", nullptr));

  // Deletes each indexed file from the read-back folder and empties the index, as the three checks
  // below confirm.
  config->RemoveBackupFiles();
  EXPECT_EQ(config->BackupCount(), 0u);
  EXPECT_TRUE(fs::is_empty(config->mReadBackDir));
  EXPECT_FALSE(config->FindBackupInfo("binfo", &found));
}

}  // namespace
