#include "app/config_check.h"

#include "app/project_detection.h"
#include "core/base/logger.h"
#include "core/base/metadata_info.h"

namespace {

ConfigCheckResult Failed() { return {false, kConfigParsingFailText}; }

// The package names its platform by index; a ProjectId carries it in its high 16 bits.
int32_t PackageProjectPlatform(int32_t packagePlatform) {
  switch (packagePlatform) {
    case MetaDataInfo::kMetadataPlatformQualcomm:
      return kPlatformQualcomm;
    case MetaDataInfo::kMetadataPlatformMediaTek:
      return kPlatformMediaTek;
    default:
      return -1;
  }
}

bool ReadVendorFolder(ConfigProvider& config) {
  switch (ProjectPlatform(config.mProjectId)) {
    case kPlatformQualcomm:
      GlobalLogger.Log(LOG_LEVEL_INFO, "Start Checking Config file...\n");
      if (!config.mRawProgramConfig.CheckAllFileExist()) return false;
      GlobalLogger.Log(LOG_LEVEL_INFO, "Start Reading & Parsing Config file...\n");
      return config.mRawProgramConfig.ReadAllConfigFile();
    case kPlatformMediaTek:
      return config.mScatterConfig.SetWorkingPath(config.mWorkDir) &&
             config.mScatterConfig.SetFlashXml(nullptr, 0) && config.mScatterConfig.SetPartitionXml(nullptr, 0);
    default:
      return false;
  }
}

ConfigCheckResult Finish(ConfigProvider& config) {
  config.ApplyPartitionCategoriesToAll();
  config.ReadMetaDataOptions();
  return {true, {}};
}

}  // namespace

ConfigCheckResult CheckConfig(ConfigProvider& config, ProductChooser& chooser) {
  config.mPackageFilePath.clear();
  if (config.ReadImage()) {
    if (!DetectProject(config, chooser)) return {};
    // The package carries one platform's partition model: the other platform's engine
    // would run on an empty model and report success.
    if (ProjectPlatform(config.mProjectId) != PackageProjectPlatform(config.mPackageReader.Platform())) return Failed();
    return Finish(config);
  }
  // A package that is there but cannot be read must not fall back to the vendor folder:
  // its partial partition model would mix with the folder's. Only a choice cancelled among
  // several packages (no path chosen) falls back.
  if (!config.mPackageFilePath.empty()) return Failed();
  if (!DetectProject(config, chooser)) return {};
  if (!ReadVendorFolder(config)) return Failed();
  config.SetImagePath(config.mWorkDir);
  GlobalLogger.Log(LOG_LEVEL_INFO, "Image Path: %s\n", config.mImagePath.c_str());
  config.mImageType = IMAGE_TYPE_BULK;
  GlobalLogger.Log(LOG_LEVEL_INFO, "Image Type: Bulk\n");
  return Finish(config);
}
