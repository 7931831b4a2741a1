/*
 * Builds the provider from its environment, keeps the folder paths derived from the working
 * folder, and sends each backup call on to mBackupIndex together with mReadBackDir. mReadBackDir
 * is recomputed only by SetWorkDir, so the working folder should be changed through it. The
 * constructor applies the folder first and then resets the project.
 */
#include "config/config_provider.h"

#include <fmt/format.h>

#include <filesystem>

#include "version.h"

namespace fs = std::filesystem;

ConfigProvider GlobalConfig;

namespace {
std::string CurrentDirOrEmpty() {
  std::error_code ec;
  fs::path dir = fs::current_path(ec);
  // On error the empty result keeps the default folders.
  return ec ? std::string() : dir.string();
}

bool SystemLocalTime(int64_t time, std::tm* out) {
  std::time_t t = static_cast<std::time_t>(time);
  return localtime_r(&t, out) != nullptr;
}
}  // namespace

ConfigProvider::ConfigProvider() : ConfigProvider(ConfigEnvironment{.currentDir = CurrentDirOrEmpty()}) {}

ConfigProvider::ConfigProvider(ConfigEnvironment environment)
    : localTime_(environment.localTime ? std::move(environment.localTime) : SystemLocalTime),
      chooser_(environment.chooser) {
  // Without a readable current folder the defaults stay: "./" and "ReadBackFiles".
  if (!environment.currentDir.empty()) SetWorkDir(std::move(environment.currentDir));
  // This call fails the range check, so mProjectId stays 0 and the code and name stay empty.
  SetProject(0);
}

void ConfigProvider::SetWorkDir(std::string folder) {
  // For example "/opt/tool" becomes "/opt/tool/" and the read-back folder becomes
  // "/opt/tool/ReadBackFiles".
  mWorkDir = folder.empty() ? "./" : std::move(folder);
  if (mWorkDir.back() != '/') mWorkDir += '/';
  mReadBackDir = mWorkDir + mReadBackDirName;
  // The image directory points at mWorkDir itself, so it follows later changes of the folder.
  mRawProgramConfig.ImageDirectory = &mWorkDir;
}

void ConfigProvider::SetImagePath(std::string path) { mImagePath = std::move(path); }

std::string ConfigProvider::SetLogDir(std::string dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  // A path that is not a folder returns empty and keeps mLogDir as it was.
  if (!fs::is_directory(dir, ec)) return {};
  mLogDir = std::move(dir);
  return mLogDir;
}

const VersionInfoStruct* ConfigProvider::GetToolVersion() {
  // The version parts are copied once, on the first call.
  if (!toolVersionRead_) {
    mToolVersion.Major = kToolVersionParts[0];
    mToolVersion.Minor = kToolVersionParts[1];
    mToolVersion.Build = kToolVersionParts[2];
    mToolVersion.Revision = kToolVersionParts[3];
    toolVersionRead_ = true;
  }
  return &mToolVersion;
}

void ConfigProvider::SetBatteryManufactureTime(int64_t time) {
  mBatteryManufactureTime = time;
  int year = 0, month = 0, day = 0;
  std::tm local{};
  // Times before 1970 have no date here, whatever the C library would make of them.
  if (time >= 0 && localTime_(time, &local)) {
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
  }
  // The date is written as YYYY-MM-DD; a failed or negative time gives "0000-00-00".
  mBatteryManufactureDate = fmt::format("{:04d}{}{:02d}{}{:02d}", year, "-", month, "-", day);
}

void ConfigProvider::AddBackupInfo(PartitionEncryptInfo record) { mBackupIndex.Add(record); }

bool ConfigProvider::FindBackupInfo(std::string partitionName, PartitionEncryptInfo* out) const {
  return mBackupIndex.Find(partitionName, out);
}

// Uses the read-back folder in force when called, not the one in force when the backups were made.
void ConfigProvider::RemoveBackupFiles() { mBackupIndex.RemoveFiles(mReadBackDir); }

void ConfigProvider::PutBackupInfo(const PartitionEncryptInfo& record, size_t entry) {
  mBackupIndex.Put(record, entry, mReadBackDir);
}

bool ConfigProvider::FindBackupInfo(const std::string& partitionName, size_t entry,
                                    PartitionEncryptInfo* out) const {
  return mBackupIndex.FindEntry(partitionName, entry, out);
}

bool ConfigProvider::BackupNameInUse(std::string_view fileName) const {
  return mBackupIndex.NameInUse(fileName, mReadBackDir);
}
