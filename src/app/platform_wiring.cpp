/*
 * Picks the detector and engine factory for the configured project's platform. When the image is
 * not a package, it first reads the MediaTek vendor files into the scatter configuration.
 */
#include "app/platform_wiring.h"

#include "app/device_detector_mtk.h"
#include "app/mtk_device_engine.h"
#include "app/qcom_device_engine.h"
#include "core/config/config_provider.h"
#include "core/config/product_table.h"

namespace {

// The vendor folder's flash.xml and partition file, in the order they depend on each other.
bool LoadVendorScatter(ConfigProvider& config) {
  ScatterConfig& scatter = config.mScatterConfig;
  // The steps short-circuit in dependency order, so a failed step skips the files after it.
  return scatter.SetWorkingPath(config.mWorkDir) && scatter.SetFlashXml(nullptr, 0) &&
         scatter.SetPartitionXml(nullptr, 0);
}

}  // namespace

bool WirePlatform(ConfigProvider& config, const PlatformPaths& paths, PlatformWiring* out) {
  if (ProjectPlatform(config.mProjectId) != kPlatformMediaTek) {
    out->detector = std::make_unique<DeviceDetector>(paths);
    out->makeEngine = MakeQcomDeviceEngine;
    return true;
  }
  if (config.mImageType != IMAGE_TYPE_PACKAGE) {
    // Returning before any write to out leaves it untouched on failure.
    if (!LoadVendorScatter(config)) return false;
    config.mImageType = IMAGE_TYPE_BULK;
  }
  config.ApplyPartitionCategoriesToAll();
  out->detector = std::make_unique<DeviceDetectorMtk>(paths);
  out->makeEngine = MtkDeviceEngineFactory(&config.mScatterConfig);
  return true;
}
