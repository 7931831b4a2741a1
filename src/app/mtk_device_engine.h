#pragma once
// The MediaTek session as the engine a row's worker runs. The session with the phone is
// opened when the phone arrives and closed when it leaves or the row ends, all on the row's
// worker thread.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/device_engine.h"
#include "config/config_provider.h"
#include "mediatek/class_spfl.h"
#include "platform/device_node.h"

class ScatterConfig;
struct FlashToolLibrary;

class MtkDeviceEngine : public DeviceEngine {
 public:
  // Prepares the row's slot from the description and `settings` (no phone needed).
  MtkDeviceEngine(int32_t row, RowStatusSink& list, ScatterConfig* description,
                  std::shared_ptr<const RunPlan> settings, const RunShared& shared) {
    spfl.Init(description, &list, row, std::move(settings), shared);
  }

  // A slot that could not be prepared cannot run: the worker shows the row's error.
  int32_t Prepare(const DeviceRecord&, const PortRecord& port, std::shared_ptr<const RunPlan> plan) override {
    UsePort(port);
    plan_ = std::move(plan);
    return spfl.InitResult() == 0 && attached_ ? kEngineSuccess : kSpflFail;
  }
  PrepareFailure LastPrepareFailure() const override {
    if (spfl.InitResult() != 0) return {spfl.InitFailureText(), spfl.InitFailureCause()};
    return {"Device Not Connected", "no session with the phone at " + devicePath_};
  }
  int32_t Run() override {
    if (PhoneReplugged()) Connect();  // once; a failed connect then fails the run
    // Also when the run throws: it closed its session on the way out.
    const FollowSession follow{*this};
    const int32_t result = spfl.AutoTaskProcess(plan_);
    if (result == kSpflStopped) return kEngineStopped;
    return result == 0 ? kEngineSuccess : result;
  }
  ZvReserveInfoLib DeviceStatus() const override { return spfl.DeviceInfo(); }
  void RequestStop() override { spfl.RequestStop(); }
  void ClearStop() override { spfl.ClearStop(); }
  std::string CurrentStep() const override { return spfl.CurrentStep(); }

  bool AttachesOnArrival() const override { return true; }
  int32_t Attach(const DeviceRecord&, const PortRecord& port) override {
    UsePort(port);
    // A slot that could not be prepared still lists its phone, so that Start reaches Prepare
    // and the row shows the failure.
    if (spfl.InitResult() != 0) return kEngineSuccess;
    return Connect();
  }
  // Nothing the library throws goes further. A session the library refuses to destroy as
  // its phone leaves stays for the next connect or the row's end to try again.
  void Detach() override {
    spfl.CloseSession(PhoneRelease::kNone, CloseEnd::kKeepRefused);
    attached_ = spfl.Session() != 0;
  }
  // What cannot be closed here is given up, so that the session's destructor calls nothing.
  void Release() override {
    spfl.CloseSession(PhoneRelease::kReboot, CloseEnd::kLeaveNothing);
    attached_ = false;
  }
  // Also true for a slot that could not be prepared: it never attaches, and its run shows why.
  bool ReadyToRun() const override { return attached_ || spfl.InitResult() != 0; }

 private:
  void UsePort(const PortRecord& port) {
    spfl.UsePort(port.portNumber, port.portName);
    devicePath_ = port.devicePath;
  }
  // The node is looked at before the library opens it, not after: a phone replugged while
  // the connect returns would otherwise leave the new node recorded for a session that
  // speaks to the old one. Looked at early, such a replug costs one more connect at most.
  int32_t Connect() {
    const std::optional<DeviceNodeId> node = DeviceNodeIdOf(devicePath_);
    // Also when the connect throws: it closed the session there was before it.
    const FollowSession follow{*this};
    const int32_t result = spfl.DeviceInitialScanConnect();
    connectedNode_ = node;
    return result;
  }
  // Whether the row is attached follows its session when the scope ends, however it ends.
  struct FollowSession {
    MtkDeviceEngine& engine;
    ~FollowSession() { engine.attached_ = engine.spfl.Session() != 0; }
  };
  // Unplugged and plugged again between two polls of the device list: no removal was seen,
  // but the session still speaks to the node that went away.
  bool PhoneReplugged() const { return spfl.Session() != 0 && DeviceNodeIdOf(devicePath_) != connectedNode_; }

  ClassSPFL spfl;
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
inline DeviceEngineFactory MtkDeviceEngineFactory(ScatterConfig* description, const FlashToolLibrary& flashTool) {
  return [description, library = &flashTool](int32_t row, RowStatusSink& list) -> std::unique_ptr<DeviceEngine> {
    RunShared shared = SharedOf(GlobalConfig);
    shared.flashTool = library;
    return std::make_unique<MtkDeviceEngine>(row, list, description, MakeRunPlan(GlobalConfig), shared);
  };
}
