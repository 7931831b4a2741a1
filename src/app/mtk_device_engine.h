#pragma once
// The MediaTek session as the engine a row's worker runs. The session with the phone is
// opened when the phone arrives and closed when it leaves, both on the row's worker thread.
#include <atomic>
#include <memory>

#include "app/device_engine.h"
#include "mediatek/class_spfl.h"
#include "platform/device_node.h"

class ScatterConfig;

class MtkDeviceEngine : public DeviceEngine {
 public:
  // Prepares the row's slot from the description (no phone needed).
  MtkDeviceEngine(int32_t row, RowStatusSink& list, ScatterConfig* description);

  int32_t Prepare(const DeviceRecord& device, const PortRecord& port) override;
  int32_t Run() override;
  ZvReserveInfoLib DeviceStatus() const override { return spfl.mDeviceInfo; }
  void RequestStop() override { spfl.mStopRequested = true; }
  void DisableProgress() override { spfl.mProgressEnabled = false; }
  void ClearStop() override { spfl.mStopRequested = false; }

  bool AttachesOnArrival() const override { return true; }
  int32_t Attach(const DeviceRecord& device, const PortRecord& port) override;
  void Detach(bool phonePresent) override;
  bool Attached() const override { return attached_ || spfl.InitResult() != 0; }

  ClassSPFL spfl;

 private:
  void UsePort(const PortRecord& port);
  int32_t Connect();
  bool PhoneReplugged() const;

  std::atomic<bool> attached_{false};
  // Worker thread only: the row's device node and the node the session was opened on.
  std::string devicePath_;
  std::optional<DeviceNodeId> connectedNode_;
};

// The factory of MediaTek rows over `description` (the configuration's MediaTek model).
DeviceEngineFactory MtkDeviceEngineFactory(ScatterConfig* description);
