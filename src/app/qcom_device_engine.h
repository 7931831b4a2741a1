#pragma once
// The Qualcomm session as the engine a row's worker runs.
#include <memory>

#include "app/device_engine.h"
#include "qualcomm/qcom_device_flasher.h"

class QcomDeviceEngine : public DeviceEngine {
 public:
  QcomDeviceEngine(int32_t row, RowStatusSink& list) : flasher(row, &list) {}

  int32_t Prepare(const DeviceRecord& device, const PortRecord& port) override;
  int32_t Run() override { return flasher.StartFlashQcomDevice(); }
  ZvReserveInfoLib DeviceStatus() const override { return flasher.reserveInfo; }
  void RequestStop() override { flasher.stop.Request(); }
  void ClearStop() override { flasher.stop.Clear(); }

  QcomDeviceFlasher flasher;
};

// The factory of Qualcomm rows.
std::unique_ptr<DeviceEngine> MakeQcomDeviceEngine(int32_t row, RowStatusSink& list);
