#include "app/engine_choice.h"

#include "app/device_detector_mtk.h"
#include "app/mtk_device_engine.h"
#include "app/qcom_device_engine.h"
#include "config/config_provider.h"
#include "config/product_table.h"
#include "core/base/logger.h"
#include "mediatek/flashtool_library.h"

namespace {

// Serves a row whose platform has no engine in this build: every run fails at once with
// a text that says so, so that no other platform's engine ever talks to the phone.
class UnavailableEngine : public DeviceEngine {
 public:
  UnavailableEngine(int32_t row, RowStatusSink& list) : row_(&list, row) {}
  int32_t Prepare(const DeviceRecord&, const PortRecord&, std::shared_ptr<const RunPlan>) override { return 0; }
  int32_t Run() override {
    row_.Text(ROW_TEXT_ERROR, kNoEngineText);
    return 1;
  }
  ZvReserveInfoLib DeviceStatus() const override { return {}; }
  void RequestStop() override {}
  void ClearStop() override {}

 private:
  const RowReporter row_;
};

std::unique_ptr<DeviceEngine> MakeUnavailableEngine(int32_t row, RowStatusSink& list) {
  return std::make_unique<UnavailableEngine>(row, list);
}

}  // namespace

ProjectEngines EnginesForProject(int32_t projectId, const std::string& flashToolLibrary) {
  if (ProjectPlatform(projectId) == kPlatformQualcomm) return {MakeQcomDeviceEngine, {}};
  if (ProjectPlatform(projectId) != kPlatformMediaTek) return {MakeUnavailableEngine, {}};
  const FlashToolLoadResult loaded = LoadFlashToolLibrary(flashToolLibrary);
  if (loaded.library == nullptr) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "%s\n", loaded.errorText.c_str());
    return {{}, loaded.errorText};
  }
  // MediaTek rows work on the configuration's MediaTek model, which the configuration
  // check has loaded and given its categories.
  return {MtkDeviceEngineFactory(&GlobalConfig.mScatterConfig, *loaded.library), {}};
}

std::unique_ptr<DeviceDetector> DetectorForProject(int32_t projectId, const PlatformPaths& paths) {
  if (ProjectPlatform(projectId) == kPlatformMediaTek) return std::make_unique<DeviceDetectorMtk>(paths);
  return std::make_unique<DeviceDetector>(paths);
}
