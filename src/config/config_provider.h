#pragma once
// All configuration and session state of the tool: the folders it works in, the chosen
// product, the loaded firmware description, the current task and its stage, the network
// state, the tool's version, the change-board backup index and the package's options.
// One object, GlobalConfig, serves the whole process; tests build their own.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/backup_index.h"
#include "config/change_board_backups.h"
#include "config/package_file_chooser.h"
#include "config/product_table.h"
#include "config/task_types.h"
#include "config/version_info.h"
#include "package/dp_resources.h"
#include "package/package_image_reader.h"
#include "package/rawprogram_config.h"
#include "package/scatter_config.h"

// Converts seconds since 1970 (UTC) to local calendar time; false when it cannot.
using LocalTimeConverter = std::function<bool(int64_t, std::tm*)>;

// What a ConfigProvider takes from its surroundings.
struct ConfigEnvironment {
  std::string currentDir = {};        // the process's current folder; empty when it could not be read
  LocalTimeConverter localTime = {};  // empty: the system's local time
  PackageFileChooser* chooser = nullptr;  // empty: choosing among several packages is cancelled
};

class ConfigProvider : public ChangeBoardBackups {
 public:
  ConfigProvider();  // from the process's current folder
  explicit ConfigProvider(ConfigEnvironment environment);
  ConfigProvider(const ConfigProvider&) = delete;
  ConfigProvider& operator=(const ConfigProvider&) = delete;

  // Session state.
  // The working folder: the firmware is looked for in it and read-backs go under it.
  void SetWorkDir(std::string folder);
  // The package the tool was started with: ReadImage opens it when the working folder
  // holds several, instead of asking which.
  void SetStartPackage(std::string path) { startPackage_ = std::move(path); }
  void SetImagePath(std::string path);
  // Stores an existing folder as the log folder and returns it; empty when dir is empty or
  // not a folder (mLogDir then keeps its value).
  std::string SetLogDir(std::string dir);
  const VersionInfoStruct* GetToolVersion();
  void SetBatteryManufactureTime(int64_t time);

  // Product and firmware image.
  int32_t GetProjectIdByName(std::string code) const;
  bool SetProject(int32_t projectId);
  std::vector<std::string> FindPackageFiles() const;
  std::string BrowseForPackageFile() const;
  bool ReadImage();
  std::string GetImageProject();
  void ReadMetaDataOptions();
  void SetPackageFileChooser(PackageFileChooser* chooser) { chooser_ = chooser; }

  // Partition categories and selections of the current platform's model.
  void ApplyPartitionCategoriesToAll();
  void ClearFlashSelection();
  void ClearReadBackSelection();
  bool HasFlashSelectionInCategory(uint32_t n);
  bool SetUserdataFlashSelection(bool value);
  // Whether any partition is selected for flashing / for reading back.
  bool HasFlashSelection();
  bool HasReadBackSelection();
  // Whether any partition carries category n (1 to 9), selected or not.
  bool HasPartitionInCategory(uint32_t n);

  // Change-board backup index.
  void AddBackupInfo(PartitionEncryptInfo record);
  bool FindBackupInfo(std::string partitionName, PartitionEncryptInfo* out) const;
  void RemoveBackupFiles() override;
  // Per program entry of a partition (see BackupIndex::Put and FindEntry).
  void PutBackupInfo(const PartitionEncryptInfo& record, size_t entry) override;
  bool FindBackupInfo(const std::string& partitionName, size_t entry, PartitionEncryptInfo* out) const override;
  std::map<std::string, size_t> BackupEntryCounts() const override { return mBackupIndex.EntryCounts(); }
  // Whether a backup record or a file in the read-back folder already has this name.
  bool BackupNameInUse(std::string_view fileName) const override;
  size_t BackupCount() const { return mBackupIndex.Size(); }

  std::string mLogDirName = "LogFiles";
  std::string mLogDir;
  std::string mLogFilePath;
  std::string mReadBackDirName = "ReadBackFiles";
  std::string mReadBackDir = "ReadBackFiles";
  std::string mWorkDir = "./";  // ends with "/"
  std::string mImagePath;
  int32_t mProjectId = 0;
  std::string mProjectCode;
  std::string mProductName;
  std::string mPackageFilePath;
  PackageImageReader mPackageReader;
  int32_t mImageType = IMAGE_TYPE_NONE;
  RawProgramConfig mRawProgramConfig;
  ScatterConfig mScatterConfig;
  DpResourceProvider mDpResourceProvider;
  std::string mTaskNames[kTaskTypeCount] = {"Flash", "ReadBack", "ReadBack Logs", "Check Status",
                                            "Update Battery Info", "Change Board"};
  int32_t mTaskStageCount[kTaskTypeCount] = {1, 1, 1, 1, 1, kChangeBoardStageCount};
  int32_t mTaskType = TASK_TYPE_FLASH;
  // Advanced by a device worker while the user interface reads it.
  std::atomic<int32_t> mTaskStage = 0;
  // Written by the network-check thread.
  std::atomic<int32_t> mNetworkState = NETWORK_STATE_NO_ANSWER;
  VersionInfoStruct mToolVersion;
  std::atomic<bool> mRebootAfterComplete = true;
  std::string mStageNames[kChangeBoardStageCount] = {"Backup", "Restore"};
  bool mSupportZvReserve = false;
  bool mSupportBinfo = false;
  int64_t mBatteryManufactureTime = 0;
  std::string mBatteryManufactureDate;
  bool mHasTitlePostfix = false;
  std::string mTitlePostfix;

  // Calls fn on every partition record of the current platform's model; false when the
  // current project names no known platform.
  bool ForEachPartition(const std::function<void(PartitionStruct&)>& fn);

 private:
  // True when some partition record of the current model satisfies `test`.
  bool AnyPartition(const std::function<bool(const PartitionStruct&)>& test);
  void SetQualcommBootLun();
  // One value of the open package's metadata, or empty (the store reports why).
  std::string PackageMetadataValue(int32_t type, int32_t sub);
  std::string ChoosePackageFile(const std::vector<std::string>& files) const;
  bool PackageOptionEnabled(int32_t sub);

  BackupIndex mBackupIndex;
  LocalTimeConverter localTime_;
  PackageFileChooser* chooser_ = nullptr;
  std::string startPackage_;
  bool toolVersionRead_ = false;
};

extern ConfigProvider GlobalConfig;
