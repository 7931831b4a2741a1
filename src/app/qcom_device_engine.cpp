/*
 * Implements the Qualcomm engine's preparation, its failure text and its factory.
 */
#include "app/qcom_device_engine.h"

#include "config/config_provider.h"

int32_t QcomDeviceEngine::Prepare(const DeviceRecord& device, const PortRecord&, std::shared_ptr<const RunPlan> plan) {
  // The path is kept before PrepareRun so that LastPrepareFailure can name it; a null plan leaves
  // it empty.
  packagePath_ = plan ? plan->packagePath : std::string();
  return flasher.PrepareRun(device, std::move(plan), shared_) ? kEngineSuccess : QCOM_STEP_FAILED;
}

// Only the package can keep a Qualcomm run from starting.
DeviceEngine::PrepareFailure QcomDeviceEngine::LastPrepareFailure() const {
  return {"Open Package Image Failed", "cannot open the package " + packagePath_};
}

std::unique_ptr<DeviceEngine> MakeQcomDeviceEngine(int32_t row, RowStatusSink& list) {
  // Each engine keeps its own copy of what SharedOf returns.
  return std::make_unique<QcomDeviceEngine>(row, list, SharedOf(GlobalConfig));
}
