/*
 * Keeps one DeviceWorker per list row and drives them all. Arrivals and removals are matched to
 * rows by identity, and a new row gets its worker and engine from the factory. Start and Stop
 * change the atomic state and post a message to the manager's own thread. There StartAll queues
 * every row, and StopAll stops every row and polls until all are idle before it tells the window.
 * sequenceLock orders arrivals and the Start and Stop walks; rowsLock guards only the vector, and
 * rows are never removed before the destructor, so Snapshot's raw pointers stay valid.
 */
#include "app/device_manager.h"

#include <utility>

#include "app/app_messages.h"
#include "app/device_identity.h"
#include "core/base/logger.h"
#include "core/base/timing.h"

DeviceManager::DeviceManager(DeviceManagerServices services)
    : services(std::move(services)),
      workerServices{this->services.list, runContext, this->services.session, this->services.prompter,
                     this->services.window} {
  // Started last, in the body, since its messages reach into rows.
  thread.Start(WM_START_ALL, WM_STOP_ALL, [this](const ThreadMessage& message) { DeviceManagerThreadProc(message); });
}

DeviceManager::~DeviceManager() {
  BeginClose();
  thread.Join();
  const std::vector<DeviceWorker*> all = Snapshot();
  // Every engine is asked to stop before any join, so the runs wind down together rather than one
  // after another.
  for (DeviceWorker* worker : all) worker->RequestStop();  // a run still going ends at its engine's next step
  for (DeviceWorker* worker : all) worker->JoinThread();
  std::vector<std::unique_ptr<DeviceWorker>> owned;
  {
    std::lock_guard<std::mutex> guard(rowsLock);
    owned.swap(workers);
  }
  while (!owned.empty()) owned.pop_back();
}

int32_t DeviceManager::RowCount() const {
  std::lock_guard<std::mutex> guard(rowsLock);
  return static_cast<int32_t>(workers.size());
}

DeviceWorker* DeviceManager::Worker(int32_t row) const {
  std::lock_guard<std::mutex> guard(rowsLock);
  if (row < 0 || static_cast<size_t>(row) >= workers.size()) return nullptr;
  return workers[row].get();
}

std::vector<DeviceWorker*> DeviceManager::Snapshot() const {
  std::lock_guard<std::mutex> guard(rowsLock);
  std::vector<DeviceWorker*> all;
  // Pointers are copied under the lock so that callers walk rows without holding it.
  for (const auto& worker : workers) all.push_back(worker.get());
  return all;
}

int32_t DeviceManager::InsertDeviceRow(const PortRecord& port) {
  std::lock_guard<std::mutex> sequence(sequenceLock);
  return InsertDeviceRowLocked(port);
}

// The worker is listed before its row is announced, so that an observer told of the new
// row finds its worker.
int32_t DeviceManager::InsertDeviceRowLocked(const PortRecord& port) {
  // The new row's index is the current count: with three rows the next is 3. At
  // kDeviceListRowLimit rows it returns -1 before any engine is made.
  const int32_t row = RowCount();
  if (row >= kDeviceListRowLimit) return -1;
  auto worker = std::make_unique<DeviceWorker>(workerServices, row, port, services.makeEngine(row, services.list));
  {
    std::lock_guard<std::mutex> guard(rowsLock);
    workers.push_back(std::move(worker));
  }
  services.list.InsertRow(port.portName);
  return row;
}

DeviceWorker* DeviceManager::FindRow(const DeviceRecord& rec) const {
  for (DeviceWorker* worker : Snapshot()) {
    // Linear search; the first matching row wins.
    if (PortMatchesDevice(worker->Port(), rec)) return worker;
  }
  return nullptr;
}

void DeviceManager::AddDevice(const DeviceRecord& rec) {
  std::lock_guard<std::mutex> sequence(sequenceLock);
  DeviceWorker* worker = FindRow(rec);
  if (worker) {
    // A known row only gets its new tty name and number.
    worker->RefreshPort(rec);
  } else {
    const int32_t row = InsertDeviceRowLocked(PortRecordFromDevice(rec));
    // With the list full, the device gets no row and is dropped.
    if (row < 0) return;
    worker = Worker(row);
    // StartAll has already walked the rows, so a row added while running starts here.
    if (state == RUN_STATE_RUNNING) worker->StartTask();
  }
  worker->UpdateConnection(rec);
}

bool DeviceManager::RemoveDevice(const DeviceRecord& gone) {
  std::lock_guard<std::mutex> sequence(sequenceLock);
  DeviceWorker* worker = FindRow(gone);
  if (worker == nullptr) return false;
  // The row and worker stay, so the phone's next arrival at the same place finds them.
  worker->MarkDisconnected();
  return true;
}

bool DeviceManager::Start() {
  if (state != RUN_STATE_IDLE) return false;
  // Reset before the state says running: a row that arrives and runs from then on
  // already counts for this Start.
  runContext.ResetForStart(services.session.MakePlan());
  state = RUN_STATE_RUNNING;
  thread.Post(WM_START_ALL);
  return true;
}

bool DeviceManager::Stop() {
  int32_t expected = RUN_STATE_RUNNING;
  // A second Stop finds STOPPING and returns false.
  if (!state.compare_exchange_strong(expected, RUN_STATE_STOPPING)) return false;
  thread.Post(WM_STOP_ALL);
  return true;
}

void DeviceManager::DeviceManagerThreadProc(const ThreadMessage& message) {
  if (message.message == WM_START_ALL) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "DeviceManager start to set flash start \n");
    // A Stop that came before this message leaves the state stopping, so nothing starts.
    if (state == RUN_STATE_RUNNING) StartAll();
  } else if (message.message == WM_STOP_ALL) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "DeviceManager start to set flash stop \n");
    StopAll();
  }
}

void DeviceManager::StartAll() {
  std::lock_guard<std::mutex> sequence(sequenceLock);
  for (DeviceWorker* worker : Snapshot()) worker->StartTask();
}

void DeviceManager::StopAll() {
  // A WM_STOP_ALL that no Stop backs is ignored.
  if (state != RUN_STATE_STOPPING) return;
  {
    std::lock_guard<std::mutex> sequence(sequenceLock);
    const std::vector<DeviceWorker*> rows = Snapshot();
    std::vector<StopOutcome> outcomes;
    // Every row is marked first, then acted on: a queued row is released and shows "Task Stop",
    // and a running one has its engine asked to stop.
    for (DeviceWorker* worker : rows) outcomes.push_back(worker->MarkStopped());
    for (size_t i = 0; i < rows.size(); ++i) {
      rows[i]->FinishStop(outcomes[i]);
      services.list.SetRowInformation(rows[i]->Row(), ROW_COLOUR_NEUTRAL, "Stopping");
    }
  }
  // Without a time limit: a run ends only by itself. One that does not (a library call
  // that never returns) is named once its bound has passed.
  const int64_t stopped = SteadyNowMs();
  bool named = false;
  while (!PollStopped()) {
    // With stuckRunMs at 30000 and stopPollMs at 100, a hung run is named once, after about 300
    // polls, and the wait goes on.
    if (!named && SteadyNowMs() - stopped >= GlobalTiming().stuckRunMs) {
      NameStuckRows("has not stopped");
      named = true;
    }
    SleepMs(GlobalTiming().stopPollMs);
  }
  // Runs only once every row is idle, so no run writes text after it.
  ClearRows();
  GlobalLogger.Log(LOG_LEVEL_INFO, "DeviceManager Stop successfully, is ready now \n");
  // Idle only after the rows are cleared, then the window is told.
  state = RUN_STATE_IDLE;
  services.window.SendStopFinished();
}

void DeviceManager::NameStuckRows(const char* what) {
  for (DeviceWorker* worker : Snapshot()) {
    if (worker->State() != WORKER_IDLE) NameRow(*worker, what);
  }
}

// No row is added from here on: the device-change thread, which adds them, ends before a
// window closes.
void DeviceManager::BeginClose() {
  // A second call finds closing set and returns at once.
  if (closing.exchange(true)) return;
  thread.Quit();
  for (DeviceWorker* worker : Snapshot()) worker->QuitThread();
}

bool DeviceManager::Closed() const {
  // False until BeginClose has run and every thread, the manager's and each row's, has ended.
  if (!closing || !thread.Ended()) return false;
  for (DeviceWorker* worker : Snapshot()) {
    if (!worker->ThreadEnded()) return false;
  }
  return true;
}

void DeviceManager::NameRowsNotEnded(const char* what) {
  for (DeviceWorker* worker : Snapshot()) {
    if (!worker->ThreadEnded()) NameRow(*worker, what);
  }
}

// The row's Information text and a log line say which call the row's thread waits in.
void DeviceManager::NameRow(const DeviceWorker& worker, const char* what) {
  const std::string step = worker.CurrentStep();
  // A step "Erase" gives "Not responding: Erase".
  const std::string text = step.empty() ? "Not responding" : "Not responding: " + step;
  services.list.SetRowInformation(worker.Row(), ROW_COLOUR_FAILURE, text);
  // The log counts rows from 1.
  GlobalLogger.Log(LOG_LEVEL_ERROR, "Row %d (%s) %s: %s\n", worker.Row() + 1, worker.Port().portName.c_str(), what,
                   text.c_str());
}

// One pass over the rows: "Stopped" on each idle one; true when all are idle.
bool DeviceManager::PollStopped() {
  bool busy = false;
  for (DeviceWorker* worker : Snapshot()) {
    if (worker->State() != WORKER_IDLE) {
      busy = true;
    } else {
      // Each pass rewrites "Stopped" on every idle row, so a row shows it as soon as its run ends.
      services.list.SetRowInformation(worker->Row(), ROW_COLOUR_NEUTRAL, "Stopped");
    }
  }
  return !busy;
}

void DeviceManager::ClearRows() {
  for (DeviceWorker* worker : Snapshot()) {
    services.list.SetRowInformation(worker->Row(), ROW_COLOUR_NEUTRAL, "");
    services.list.ClearRunTime(worker->Row());
    services.list.HideRowProgress(worker->Row());
  }
}
