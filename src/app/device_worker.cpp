#include "app/device_worker.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/app_messages.h"
#include "app/device_identity.h"
#include "config/task_types.h"
#include "core/base/console.h"
#include "core/base/logger.h"

namespace {

constexpr int32_t kRunFailed = 1;

// The device-status lines of several rows must not interleave on the console.
std::mutex consoleLock;

}  // namespace

DeviceWorker::DeviceWorker(const WorkerServices& services, int32_t row, PortRecord port,
                           std::unique_ptr<DeviceEngine> engine)
    : services(services), runContext(services.runContext), row(row), engine(std::move(engine)), port(std::move(port)) {
  thread.Start(WM_RUN_TASK, WM_RELEASE_ENGINE,
               [this](const ThreadMessage& message) { DeviceWorkerThreadProc(message); });
}

DeviceWorker::~DeviceWorker() {
  QuitThread();
  thread.Join();
}

PortRecord DeviceWorker::Port() const {
  std::lock_guard<std::mutex> guard(recordLock);
  return port;
}

DeviceRecord DeviceWorker::Device() const {
  std::lock_guard<std::mutex> guard(recordLock);
  return device;
}

void DeviceWorker::SendRowText(RowTextKind kind, const char* text) {
  services.list.SendRowText(row, kind, text);
}

void DeviceWorker::StartTask() {
  if (!runState.Queue(runContext.startNumber)) return;
  // Cleared here, not when the run begins, so that a Stop that comes while the run is
  // still queued is not forgotten. The manager never starts and stops a row at once.
  engine->ClearStop();
  if (engine->AttachesOnArrival()) {
    // The row runs once its session is open; a phone still listed whose session was
    // closed by the last run is connected again first.
    if (IsConnected()) thread.Post(engine->ReadyToRun() ? WM_RUN_TASK : WM_ATTACH_ENGINE);
  } else if (IsConnected()) {
    thread.Post(WM_RUN_TASK);
  } else {
    SendRowText(ROW_TEXT_INFO, "Waiting for Connect");
  }
}

void DeviceWorker::UpdateConnection(const DeviceRecord& rec) {
  {
    std::lock_guard<std::mutex> guard(recordLock);
    device = rec;
  }
  if (rec.kind != DEVICE_KIND_PORT) {
    MarkDisconnected();  // only a download port makes a row connected
    return;
  }
  if (engine->AttachesOnArrival()) {
    thread.Post(WM_ATTACH_ENGINE);  // connected once the session is open
    return;
  }
  connected = kWorkerConnected;
  services.list.SetCell(row, COLUMN_STATUS, kStatusConnected);
  // A second arrival may post again; only one of the messages starts the run.
  if (runState.State() == WORKER_QUEUED) thread.Post(WM_RUN_TASK);
}

void DeviceWorker::MarkDisconnected() {
  if (engine->AttachesOnArrival()) thread.Post(WM_DETACH_ENGINE);
  connected = 0;
  {
    std::lock_guard<std::mutex> guard(recordLock);
    device.devicePath.clear();
    port.devicePath.clear();
  }
  services.list.SetCell(row, COLUMN_STATUS, kStatusDisconnected);
}

void DeviceWorker::RefreshPort(const DeviceRecord& rec) {
  {
    std::lock_guard<std::mutex> guard(recordLock);
    RefreshPortRecord(port, rec);
  }
  services.list.SetCell(row, COLUMN_COM, rec.portName);
}

void DeviceWorker::FinishStop(StopOutcome outcome) {
  switch (outcome) {
    case StopOutcome::RELEASED:
      SendRowText(ROW_TEXT_INFO, "Task Stop");
      break;
    case StopOutcome::STOP_RUN:
      engine->RequestStop();
      break;
    case StopOutcome::NOTHING_TO_STOP:
      break;
  }
}

void DeviceWorker::QuitThread() {
  if (engine->AttachesOnArrival()) thread.Post(WM_RELEASE_ENGINE);
  thread.Quit();
}

// One row's failure is that row's alone: nothing a job throws reaches the thread's loop,
// which goes on serving the row.
void DeviceWorker::DeviceWorkerThreadProc(const ThreadMessage& message) {
  try {
    switch (message.message) {
      case WM_RUN_TASK:
        return RunTask();
      case WM_ATTACH_ENGINE:
        return AttachEngine();
      case WM_DETACH_ENGINE:
        return engine->Detach();
      case WM_RELEASE_ENGINE:
        return engine->Release();
      default:
        return;
    }
  } catch (const std::exception& e) {
    LogException("DeviceWorkerThreadProc", e.what());
  } catch (...) {
    LogException("DeviceWorkerThreadProc", "unknown exception");
  }
}

void DeviceWorker::LogException(const char* op, const char* what) {
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] %s: ended by an exception: %s\n", op, Port().portName.c_str(), what);
}

// A failed connect leaves the row as it was (not connected); the log says why.
void DeviceWorker::AttachEngine() {
  const int32_t result = engine->Attach(Device(), Port());
  if (result != kEngineSuccess) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "LINE_%d %s(), error(%d)\n", __LINE__, "AddDevice", result);
    return;
  }
  connected = kWorkerConnected;
  services.list.SetCell(row, COLUMN_STATUS, kStatusConnected);
  if (runState.State() == WORKER_QUEUED) RunTask();
}

void DeviceWorker::RunTask() {
  // Only a queued worker runs, and only once per Start: a second WM_RUN_TASK, or one
  // that comes after Stop released the worker, does nothing.
  if (!runState.Begin()) return;

  const bool staged = services.session.StageCount() > 1;
  std::unique_lock<RunLock> stageLock(runContext.runLock, std::defer_lock);
  if (staged) stageLock.lock();  // the rows of a staged task run one after the other
  const std::shared_ptr<const RunPlan> plan = runContext.Plan();
  const int32_t task = plan->task;
  const int32_t stage = plan->stage;
  int32_t result = kRunFailed;
  // The one stop check of the worker's own: a Stop that came while the row waited for its
  // turn. Once the engine runs, its own stop flag ends the run.
  const bool skip = (staged && runContext.successCount != 0) || runState.StopRequested();
  if (!skip) result = RunEngine(plan);

  const bool succeeded = result == kEngineSuccess;
  // Counted before the row turns idle, so that a Stop and Start cannot come in between
  // and let this run advance the stage of the next Start.
  if (succeeded) CountSuccess(staged);
  runState.End();
  if (succeeded) ReportSuccess(task, stage);
}

int32_t DeviceWorker::RunEngine(std::shared_ptr<const RunPlan> plan) {
  services.window.PostTaskStarted(row);
  int32_t result = kRunFailed;
  std::optional<std::string> thrown;
  try {
    result = PrepareAndRun(std::move(plan));
  } catch (const std::exception& e) {
    thrown = e.what();
  } catch (...) {
    thrown = "unknown exception";
  }
  // The run failed, not the station: the row says so and the other rows go on.
  if (thrown) {
    result = kRunFailed;
    LogException("RunTask", thrown->c_str());
    SendRowText(ROW_TEXT_ERROR, ("Task Failed: " + *thrown).c_str());
  }
  services.window.PostTaskEnded(row);
  return result;
}

int32_t DeviceWorker::PrepareAndRun(std::shared_ptr<const RunPlan> plan) {
  const DeviceRecord arrived = Device();
  const PortRecord listed = Port();
  const int32_t result = engine->Prepare(arrived, listed, std::move(plan));
  if (result == kEngineSuccess) return engine->Run();
  const DeviceEngine::PrepareFailure failure = engine->LastPrepareFailure();
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] %s: %s: %s\n", "RunTask", listed.portName.c_str(), failure.rowText.c_str(),
                   failure.cause.c_str());
  if (!runState.StopRequested()) SendRowText(ROW_TEXT_ERROR, failure.rowText.c_str());
  return result;
}

void DeviceWorker::CountSuccess(bool staged) {
  ++runContext.successCount;
  if (staged && runContext.stageGate.exchange(false)) services.session.AdvanceStage();
}

// The task and stage are those the run was made for: the mode may change once the row is idle.
void DeviceWorker::ReportSuccess(int32_t task, int32_t stage) {
  if (task == TASK_TYPE_CHECK_STATUS) ShowDeviceStatus();
  if (task != TASK_TYPE_CHANGE_BOARD) return;
  if (stage == TASK_STAGE_BACKUP) {
    services.prompter.ShowStageComplete("Backup Complete, click \"Stop\" and \"Start\" button to Restore");
  } else if (stage == TASK_STAGE_RESTORE) {
    services.prompter.ShowStageComplete("Restore Complete ");
  }
}

void DeviceWorker::ShowDeviceStatus() {
  if (!services.prompter.ShowDeviceStatus(Device().portName, engine->DeviceStatus())) return;
  std::lock_guard<std::mutex> guard(consoleLock);
  ConsoleOut() << "ZvDeviceStatusDlg ok" << std::flush;
}

// The state of the row's runs: every transition under its one lock.
bool WorkerRunState::Queue(uint32_t start) {
  std::lock_guard<std::mutex> guard(lock_);
  if (state_ != WORKER_IDLE || startedFor_ == start) return false;
  startedFor_ = start;
  stopRequested_ = false;
  state_ = WORKER_QUEUED;
  return true;
}

bool WorkerRunState::Begin() {
  std::lock_guard<std::mutex> guard(lock_);
  if (state_ != WORKER_QUEUED) return false;
  state_ = WORKER_RUNNING;
  return true;
}

StopOutcome WorkerRunState::Stop() {
  std::lock_guard<std::mutex> guard(lock_);
  stopRequested_ = true;
  if (state_ == WORKER_QUEUED) {
    state_ = WORKER_IDLE;
    return StopOutcome::RELEASED;
  }
  return state_ == WORKER_RUNNING ? StopOutcome::STOP_RUN : StopOutcome::NOTHING_TO_STOP;
}

bool WorkerRunState::StopRequested() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stopRequested_;
}

void WorkerRunState::End() {
  std::lock_guard<std::mutex> guard(lock_);
  state_ = WORKER_IDLE;
}

WorkerState WorkerRunState::State() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}
