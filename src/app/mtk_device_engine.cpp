#include "app/mtk_device_engine.h"

#include "config/config_provider.h"

MtkDeviceEngine::MtkDeviceEngine(int32_t row, RowStatusSink& list, ScatterConfig* description,
                                 std::shared_ptr<const RunPlan> settings, const RunShared& shared) {
  spfl.Init(description, &list, row, std::move(settings), shared);
}

void MtkDeviceEngine::UsePort(const PortRecord& port) {
  spfl.UsePort(port.portNumber, port.portName);
  devicePath_ = port.devicePath;
}

int32_t MtkDeviceEngine::Connect() {
  const int32_t result = spfl.DeviceInitialScanConnect();
  attached_ = spfl.Session() != 0;
  connectedNode_ = DeviceNodeIdOf(devicePath_);
  return result;
}

// Unplugged and plugged again between two polls of the device list: no removal was seen,
// but the session still speaks to the node that went away.
bool MtkDeviceEngine::PhoneReplugged() const {
  return spfl.Session() != 0 && DeviceNodeIdOf(devicePath_) != connectedNode_;
}

// A slot that could not be prepared cannot run: the worker shows the row's error.
int32_t MtkDeviceEngine::Prepare(const DeviceRecord&, const PortRecord& port, std::shared_ptr<const RunPlan> plan) {
  UsePort(port);
  plan_ = std::move(plan);
  return spfl.InitResult() == 0 && attached_ ? kEngineSuccess : kSpflFail;
}

DeviceEngine::PrepareFailure MtkDeviceEngine::LastPrepareFailure() const {
  if (spfl.InitResult() != 0) return {spfl.InitFailureText(), spfl.InitFailureCause()};
  return {"Device Not Connected", "no session with the phone at " + devicePath_};
}

int32_t MtkDeviceEngine::Run() {
  if (PhoneReplugged()) Connect();  // once; a failed connect then fails the run
  const int32_t result = spfl.AutoTaskProcess(plan_);
  attached_ = spfl.Session() != 0;
  if (result == kSpflStopped) return kEngineStopped;
  return result == 0 ? kEngineSuccess : result;
}

int32_t MtkDeviceEngine::Attach(const DeviceRecord&, const PortRecord& port) {
  UsePort(port);
  // A slot that could not be prepared still lists its phone, so that Start reaches Prepare
  // and the row shows the failure.
  if (spfl.InitResult() != 0) return kEngineSuccess;
  return Connect();
}

void MtkDeviceEngine::Detach(bool phonePresent) {
  if (spfl.Session() != 0 && phonePresent) spfl.DisconnectDevice(true);
  spfl.DestroySession();
  attached_ = spfl.Session() != 0;
}

DeviceEngineFactory MtkDeviceEngineFactory(ScatterConfig* description, const FlashToolLibrary& flashTool) {
  return [description, library = &flashTool](int32_t row, RowStatusSink& list) -> std::unique_ptr<DeviceEngine> {
    RunShared shared = SharedOf(GlobalConfig);
    shared.flashTool = library;
    return std::make_unique<MtkDeviceEngine>(row, list, description, MakeRunPlan(GlobalConfig), shared);
  };
}
