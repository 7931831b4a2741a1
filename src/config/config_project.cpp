// Choosing the product and opening the firmware package.
#include <algorithm>

#include "config/config_provider.h"
#include "config/package_files.h"
#include "core/base/logger.h"

namespace {
// The format is description, "|", pattern, then "||".
constexpr const char* kPackageFilter = "zvpi File(*.zvpi)|*.zvpi||";
}  // namespace

int32_t ConfigProvider::GetProjectIdByName(std::string code) const {
  const ProductInfo* row = FindProductByCode(code);
  // -1 stands for an unknown code.
  return row ? row->ProjectId : -1;
}

bool ConfigProvider::SetProject(int32_t projectId) {
  // Project 0 fails this range check, so the constructor's SetProject(0) leaves the project unset.
  if (projectId < 1 || projectId > kHighestProjectId) return false;
  const ProductInfo* row = FindProductById(projectId);
  if (row == nullptr) return false;
  mProjectId = projectId;
  mProjectCode = row->ProjectCode;
  mProductName = row->ProductName;
  return true;
}

std::vector<std::string> ConfigProvider::FindPackageFiles() const {
  // Searches the part of mWorkDir up to its last '/': "/opt/tool/" stays whole, while a value with
  // no '/' gives an empty folder, which PackageFilesIn lists as "./".
  return PackageFilesIn(mWorkDir.substr(0, mWorkDir.rfind('/') + 1));
}

std::string ConfigProvider::BrowseForPackageFile() const {
  // Without a chooser the result is the same as a cancel: an empty path.
  if (chooser_ == nullptr) return {};
  return chooser_->ChooseFile({"txt", kPackageFilter, mWorkDir.substr(0, mWorkDir.rfind('/') + 1)});
}

// The package the tool was started with answers the choice among several; a start without
// one leaves it to the user.
std::string ConfigProvider::ChoosePackageFile(const std::vector<std::string>& files) const {
  // A single package is taken without asking, even when it is not the start package.
  if (files.size() == 1) return files.front();
  // startPackage_ matches only when it is spelled the way PackageFilesIn builds paths, as the
  // folder followed by the file name.
  if (std::find(files.begin(), files.end(), startPackage_) != files.end()) return startPackage_;
  return BrowseForPackageFile();
}

bool ConfigProvider::ReadImage() {
  std::vector<std::string> files = FindPackageFiles();
  if (files.empty()) return false;
  mPackageFilePath = ChoosePackageFile(files);
  // An empty path means the user cancelled or there is no chooser.
  if (mPackageFilePath.empty()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "No Image had be Chosen\n");
    return false;
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "Reading Image...\n");
  // The reader gets the source file and pointers to this provider's raw-program and scatter
  // configs before PrepareExtractImages runs.
  mPackageReader.SourceFileName = mPackageFilePath;
  mPackageReader.RawProgram = &mRawProgramConfig;
  mPackageReader.Scatter = &mScatterConfig;
  if (!mPackageReader.PrepareExtractImages()) return false;
  GlobalLogger.Log(LOG_LEVEL_INFO, "Reading Image Successfully\n");
  // The image path and type are set only after success; on failure mPackageFilePath keeps the
  // chosen path while mImageType keeps its earlier value.
  SetImagePath(mPackageFilePath);
  GlobalLogger.Log(LOG_LEVEL_INFO, "Image Path: %s\n", mImagePath.c_str());
  mImageType = IMAGE_TYPE_PACKAGE;
  GlobalLogger.Log(LOG_LEVEL_INFO, "Image Type: Package\n");
  return true;
}

std::string ConfigProvider::PackageMetadataValue(int32_t type, int32_t sub) {
  // The store itself reports a missing or empty document on the error stream.
  std::vector<std::string> values = mPackageReader.MetaData().GetInfo(type, sub);
  // Zero or several values both give an empty string.
  return values.size() == 1 ? values.front() : std::string();
}

bool ConfigProvider::PackageOptionEnabled(int32_t sub) {
  std::string value = PackageMetadataValue(MetaDataInfo::ProjectInfo, sub);
  // Only the exact text "1" or "true" enables an option; "True" or "yes" leave it off.
  return value == "1" || value == "true";
}

std::string ConfigProvider::GetImageProject() {
  // Only works after ReadImage has succeeded on a package.
  if (mImageType != IMAGE_TYPE_PACKAGE) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Error, cannot get Image Project ID due to not Package Image\n");
    return {};
  }
  return PackageMetadataValue(MetaDataInfo::ProjectInfo, MetaDataInfo::Project);
}

void ConfigProvider::ReadMetaDataOptions() {
  if (mImageType != IMAGE_TYPE_PACKAGE) return;
  mSupportZvReserve = PackageOptionEnabled(MetaDataInfo::SupportZvReserve);
  mSupportBinfo = PackageOptionEnabled(MetaDataInfo::SupportBinfo);
  std::string title = PackageMetadataValue(MetaDataInfo::ToolInfo, MetaDataInfo::Title_Postfix);
  // An empty postfix leaves any earlier postfix and its flag unchanged.
  if (!title.empty()) {
    mTitlePostfix = title;
    mHasTitlePostfix = true;
  }
}
