#pragma once
// One device-list row's worker: its port, the device that last arrived there, the engine
// that serves the phone and a thread that runs one task at a time on it. Only that thread
// touches the engine, except for the engine's stop flags. Beside it, the state of its runs
// and what the rows of one Start share.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/device_engine.h"
#include "app/message_thread.h"
#include "app/row_model.h"
#include "app/ui_prompter.h"
#include "config/run_plan.h"
#include "platform/device_record.h"

// A mutex that knows how many rows wait for it (for a view of the queue, and for tests
// that must tell a row waiting its turn from a row that is slow to start).
class RunLock {
 public:
  void lock() {
    ++waiting_;
    mutex_.lock();
    --waiting_;
  }
  void unlock() { mutex_.unlock(); }
  int32_t Waiting() const { return waiting_; }

 private:
  std::mutex mutex_;
  std::atomic<int32_t> waiting_{0};
};

// What the rows of one Start share: its plan, the lock that runs a staged task (Change
// Board) on one row at a time, the gate that lets one success per Start advance the stage,
// and the count of successful runs.
struct RunContext {
  RunLock runLock;
  std::atomic<bool> stageGate{true};
  std::atomic<int32_t> successCount{0};
  std::atomic<uint32_t> startNumber{0};  // counts the Starts; a row runs once per Start

  // Before a Start: its plan, no success yet, the stage may advance once.
  void ResetForStart(std::shared_ptr<const RunPlan> plan) {
    {
      std::lock_guard<std::mutex> guard(planLock_);
      plan_ = std::move(plan);
    }
    successCount = 0;
    stageGate = true;
    ++startNumber;
  }
  // The plan of the current Start (an empty one before the first).
  std::shared_ptr<const RunPlan> Plan() const {
    std::lock_guard<std::mutex> guard(planLock_);
    return plan_;
  }

 private:
  mutable std::mutex planLock_;
  std::shared_ptr<const RunPlan> plan_ = std::make_shared<const RunPlan>();
};

// The life of one row's runs in one record: idle -> queued (Start) -> running (the row's
// thread takes the run) -> idle, with a Stop that may come at any point. Every transition
// is made here under one lock, so each check a run makes reads one consistent state and a
// Stop is never lost between two of them.
enum WorkerState : int32_t {
  WORKER_QUEUED = 0,   // started, waiting for its device or for its thread
  WORKER_RUNNING = 1,
  WORKER_IDLE = 2,
};

// What a Stop found.
enum class StopOutcome {
  NOTHING_TO_STOP,  // idle
  RELEASED,         // was queued: idle now, the run will not begin
  STOP_RUN,         // running: the engine must be stopped, the run ends by itself
};

class WorkerRunState {
 public:
  // Start number `start`: an idle worker not yet started for it is queued, with any earlier
  // stop forgotten. False (no change) otherwise.
  bool Queue(uint32_t start);
  // The row's thread takes the queued run. False when there is none (released by a Stop,
  // or a second message for the same run).
  bool Begin();
  // A Stop, from any thread.
  StopOutcome Stop();
  // Whether a Stop came since the run was queued.
  bool StopRequested() const;
  // The run is over.
  void End();
  WorkerState State() const;

 private:
  mutable std::mutex lock_;
  WorkerState state_ = WORKER_IDLE;
  bool stopRequested_ = false;
  uint32_t startedFor_ = 0;  // the Start it was last queued for
};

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
  // Any thread: whether the row's thread has ended (after QuitThread), whatever it was doing.
  bool ThreadEnded() const { return thread.Ended(); }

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
