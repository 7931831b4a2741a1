#pragma once
// The MediaTek session as the engine a row's worker runs. The session with the phone is
// opened when the phone arrives and closed when it leaves, both on the row's worker thread.
#include <atomic>
#include <memory>

#include "app/device_engine.h"
#include "mediatek/class_spfl.h"
#include "platform/device_node.h"

class ScatterConfig;
struct FlashToolLibrary;

class MtkDeviceEngine : public DeviceEngine {
 public:
  // Prepares the row's slot from the description and `settings` (no phone needed).
  MtkDeviceEngine(int32_t row, RowStatusSink& list, ScatterConfig* description,
                  std::shared_ptr<const RunPlan> settings, const RunShared& shared);

  int32_t Prepare(const DeviceRecord& device, const PortRecord& port, std::shared_ptr<const RunPlan> plan) override;
  PrepareFailure LastPrepareFailure() const override;
  int32_t Run() override;
  ZvReserveInfoLib DeviceStatus() const override { return spfl.DeviceInfo(); }
  void RequestStop() override { spfl.RequestStop(); }
  void ClearStop() override { spfl.ClearStop(); }
  std::string CurrentStep() const override { return spfl.CurrentStep(); }

  bool AttachesOnArrival() const override { return true; }
  int32_t Attach(const DeviceRecord& device, const PortRecord& port) override;
  void Detach(bool phonePresent) override;
  // Also true for a slot that could not be prepared: it never attaches, and its run shows why.
  bool ReadyToRun() const override { return attached_ || spfl.InitResult() != 0; }

 private:
  ClassSPFL spfl;
  void UsePort(const PortRecord& port);
  int32_t Connect();
  bool PhoneReplugged() const;

  std::atomic<bool> attached_{false};
  // Worker thread only: the plan of the run that Prepare readied.
  std::shared_ptr<const RunPlan> plan_;
  // Worker thread only: the row's device node and the node the session was opened on.
  std::string devicePath_;
  std::optional<DeviceNodeId> connectedNode_;
};

// The factory of MediaTek rows over `description` (the configuration's MediaTek model) that
// call the vendor library through `flashTool`; each row's slot is prepared from the
// configuration as it stands when the row is made.
DeviceEngineFactory MtkDeviceEngineFactory(ScatterConfig* description, const FlashToolLibrary& flashTool);
