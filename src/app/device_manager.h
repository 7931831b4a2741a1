#pragma once
// Gives every port in the device list one row and one worker, and starts and stops the
// current task on all rows from a thread of its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/device_engine.h"
#include "app/device_worker.h"
#include "app/message_thread.h"
#include "platform/device_record.h"

enum RunState : int32_t {
  RUN_STATE_IDLE = 0,      // Start, ReadBack Logs and both check boxes enabled
  RUN_STATE_RUNNING = 1,   // only Stop enabled
  RUN_STATE_STOPPING = 2,  // no button until the window hears that every run stopped
};

// Start and Stop of every row, as the main window's commands see them. The window
// implements it over its DeviceManager (idle while it has none).
class RunControl {
 public:
  virtual ~RunControl() = default;
  virtual int32_t State() const = 0;  // RunState
  // From idle to running; false in any other state.
  virtual bool Start() = 0;
  // From running to stopping; false in any other state.
  virtual bool Stop() = 0;
};

struct DeviceManagerServices {
  RowModel& list;
  TaskSession& session;
  UiPrompter& prompter;
  MainWindowNotifier& window;
  DeviceEngineFactory makeEngine;  // the engine of each new row
};

// The row model's observer is told of rows on the thread that changed them. It may call the
// manager's queries (RowCount, Worker, State) and Start and Stop from there; it must not
// feed arrivals or removals back in.
class DeviceManager {
 public:
  // Starts the device manager thread; no rows.
  explicit DeviceManager(DeviceManagerServices services);
  // Asks every thread to quit, stops the engines still running, waits for all threads and
  // only then destroys the workers, from the last row to the first.
  ~DeviceManager();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  // Appends a row and its worker for `port`: the new row, or -1 when the list is full.
  int32_t InsertDeviceRow(const PortRecord& port);
  // An interface arrived: finds its row by USB port path or makes one (which starts at
  // once while running), then updates the row's connection.
  void AddDevice(const DeviceRecord& rec);
  // A device went away (RemovedDevice of its event): the row with its identity shows
  // "Disconnect" and forgets its node, which the next phone may get. False when no row has
  // that identity.
  bool RemoveDevice(const DeviceRecord& gone);

  // The user interface's Start: from idle, resets the run context with the session's plan
  // as it stands now, sets the state to running and posts WM_START_ALL. False in any
  // other state.
  bool Start();
  // The user interface's Stop: from running, sets the state to stopping and posts
  // WM_STOP_ALL. False in any other state.
  bool Stop();
  int32_t State() const { return state; }

  // Names every row whose run has not ended: its Information text says which step the run
  // waits in, and a log line says so after the row and its port, then `what`.
  void NameStuckRows(const char* what);

  // Closing, without waiting: the device manager's thread and every row's thread are asked
  // to end after what they are doing (a stop sequence, a run, a connect), each row's engine
  // letting its phone go first. Stopping the runs is Stop's. Safe to call twice.
  void BeginClose();
  // Whether every thread has ended since BeginClose: the manager then goes without a wait.
  bool Closed() const;
  // Names, as NameStuckRows does, every row whose thread has not ended since BeginClose,
  // whether in a run or in a call outside one (a connect that does not return).
  void NameRowsNotEnded(const char* what);

  int32_t RowCount() const;
  // What the rows of the current Start share (how many wait for their turn at a staged task).
  const RunContext& Context() const { return runContext; }
  // The worker of `row`, or null. Workers live as long as the manager.
  DeviceWorker* Worker(int32_t row) const;

 private:
  void DeviceManagerThreadProc(const ThreadMessage& message);
  void StartAll();
  // The stop sequence, on the device manager thread, while stopping.
  void StopAll();
  bool PollStopped();
  void ClearRows();
  void NameRow(const DeviceWorker& worker, const char* what);
  int32_t InsertDeviceRowLocked(const PortRecord& port);
  DeviceWorker* FindRow(const DeviceRecord& rec) const;
  std::vector<DeviceWorker*> Snapshot() const;

  DeviceManagerServices services;
  RunContext runContext;
  WorkerServices workerServices;
  std::atomic<int32_t> state{RUN_STATE_IDLE};
  std::atomic<bool> closing{false};
  // Makes an arrival, its start and the Start and Stop walks happen one at a time. Rows are
  // told of changes while it is held, so the queries an observer may call never take it.
  // Never held while waiting for a worker.
  std::mutex sequenceLock;
  // Guards `workers` only: held for no call into a worker or the row model.
  mutable std::mutex rowsLock;
  std::vector<std::unique_ptr<DeviceWorker>> workers;  // index = row
  MessageThread thread;  // last: started when everything else exists
};
