#pragma once
// One device-list row's worker: its port, the device that last arrived there, the engine
// that serves the phone and a thread that runs one task at a time on it. Only that thread
// touches the engine, except for the engine's stop flags.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/device_engine.h"
#include "app/message_thread.h"
#include "app/row_model.h"
#include "app/run_context.h"
#include "app/task_session.h"
#include "app/ui_prompter.h"
#include "app/worker_run_state.h"
#include "platform/device_record.h"

// `connected` when the last arrival was the phone's download port.
inline constexpr int32_t kWorkerConnected = DEVICE_KIND_PORT;

// What the workers share with the device manager; everything outlives them.
struct WorkerServices {
  RowModel& list;
  RunContext& runContext;
  TaskSession& session;
  UiPrompter& prompter;
  MainWindowNotifier& window;
};

class DeviceWorker {
 public:
  // Starts the worker's thread; the worker is idle.
  DeviceWorker(const WorkerServices& services, int32_t row, PortRecord port, std::unique_ptr<DeviceEngine> engine);
  // Asks the thread to quit and waits for it, so a run in progress ends first.
  ~DeviceWorker();
  DeviceWorker(const DeviceWorker&) = delete;
  DeviceWorker& operator=(const DeviceWorker&) = delete;

  // Idle -> queued for the current Start, with the stop flags cleared; runs at once when
  // the phone is connected, else shows "Waiting for Connect". A worker already started
  // for this Start is left alone.
  void StartTask();
  // A device arrived for this row: keeps its record and shows whether it is connected; a
  // queued worker whose phone is now connected runs.
  void UpdateConnection(const DeviceRecord& rec);
  // The row's device went away: not connected, and its node is forgotten (the next phone
  // may be given it).
  void MarkDisconnected();
  // Keeps the row's port up to date with a device that arrived on it.
  void RefreshPort(const DeviceRecord& rec);
  // Stop: a queued worker goes idle at once with "Task Stop"; a running one has its
  // engine stopped and ends by itself.
  void RequestStop() { FinishStop(MarkStopped()); }
  // The same in two steps, so that every row is marked before any engine stops: a stopped
  // run that lets the next row of a staged task in finds that row marked already.
  StopOutcome MarkStopped() { return runState.Stop(); }
  void FinishStop(StopOutcome outcome);
  // Asks the thread to quit (it ends after its current message) / waits for it.
  void QuitThread();
  void JoinThread() { thread.Join(); }

  int32_t Row() const { return row; }
  // Any thread: the step the engine's run waits in, or empty.
  std::string CurrentStep() const { return engine->CurrentStep(); }
  int32_t State() const { return runState.State(); }
  bool IsConnected() const { return connected == kWorkerConnected; }
  PortRecord Port() const;
  DeviceRecord Device() const;

 private:
  // The worker thread's handler of its four messages: a run (WM_RUN_TASK), or the engine
  // attaching to an arrived phone, detaching from one that left, or letting it go as the
  // row ends (WM_ATTACH_ENGINE, WM_DETACH_ENGINE, WM_RELEASE_ENGINE).
  void DeviceWorkerThreadProc(const ThreadMessage& message);
  void AttachEngine();
  void RunTask();
  int32_t RunEngine(std::shared_ptr<const RunPlan> plan);
  int32_t PrepareAndRun(std::shared_ptr<const RunPlan> plan);
  // Logs what a job threw, naming the row's port.
  void LogException(const char* op, const char* what);
  void CountSuccess(bool staged);
  void ReportSuccess(int32_t task, int32_t stage);
  // The device-status dialog of a successful Check Status run.
  void ShowDeviceStatus();
  void SendRowText(RowTextKind kind, const char* text);

  const WorkerServices services;
  RunContext& runContext;
  const int32_t row;
  std::unique_ptr<DeviceEngine> engine;
  mutable std::mutex recordLock;  // port and device: written by arrivals, read by the run
  PortRecord port;
  DeviceRecord device;
  std::atomic<int32_t> connected{0};
  WorkerRunState runState;
  MessageThread thread;  // last: started when everything else exists, joined first
};
