#pragma once
// The Qualcomm session as the engine a row's worker runs.
#include <memory>
#include <string>
#include <utility>

#include "app/device_engine.h"
#include "config/config_provider.h"
#include "qualcomm/qcom_device_flasher.h"

class QcomDeviceEngine : public DeviceEngine {
 public:
  // `shared`: the backup register and programmers every run of the row uses.
  QcomDeviceEngine(int32_t row, RowStatusSink& list, const RunShared& shared) : flasher(row, &list), shared_(shared) {}

  int32_t Prepare(const DeviceRecord& device, const PortRecord&, std::shared_ptr<const RunPlan> plan) override {
    packagePath_ = plan ? plan->packagePath : std::string();
    return flasher.PrepareRun(device, std::move(plan), shared_) ? kEngineSuccess : QCOM_STEP_FAILED;
  }
  // Only the package can keep a Qualcomm run from starting.
  PrepareFailure LastPrepareFailure() const override {
    return {"Open Package Image Failed", "cannot open the package " + packagePath_};
  }
  int32_t Run() override { return flasher.StartFlashQcomDevice(); }
  ZvReserveInfoLib DeviceStatus() const override { return flasher.reserveInfo; }
  void RequestStop() override { flasher.stop.Request(); }
  void ClearStop() override { flasher.stop.Clear(); }

  QcomDeviceFlasher flasher;

 private:
  const RunShared shared_;
  std::string packagePath_;  // of the last Prepare
};

// The factory of Qualcomm rows over the configuration's backup register and programmers.
inline std::unique_ptr<DeviceEngine> MakeQcomDeviceEngine(int32_t row, RowStatusSink& list) {
  return std::make_unique<QcomDeviceEngine>(row, list, SharedOf(GlobalConfig));
}
