#include "app/qcom_device_engine.h"

int32_t QcomDeviceEngine::Prepare(const DeviceRecord& device, const PortRecord&) {
  return flasher.PrepareRun(device) ? kEngineSuccess : QCOM_STEP_FAILED;
}

std::unique_ptr<DeviceEngine> MakeQcomDeviceEngine(int32_t row, RowStatusSink& list) {
  return std::make_unique<QcomDeviceEngine>(row, list);
}
