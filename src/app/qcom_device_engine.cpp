#include "app/qcom_device_engine.h"

#include "config/config_provider.h"

int32_t QcomDeviceEngine::Prepare(const DeviceRecord& device, const PortRecord&, std::shared_ptr<const RunPlan> plan) {
  return flasher.PrepareRun(device, std::move(plan), shared_) ? kEngineSuccess : QCOM_STEP_FAILED;
}

std::unique_ptr<DeviceEngine> MakeQcomDeviceEngine(int32_t row, RowStatusSink& list) {
  return std::make_unique<QcomDeviceEngine>(row, list, SharedOf(GlobalConfig));
}
