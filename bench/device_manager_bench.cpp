// What the device manager adds around the engines: one Start that runs every row on its
// own thread and the Stop that waits for them, and what the device list pays per progress
// message while engines report from several threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/config_task_session.h"
#include "app/device_manager.h"
#include "app/qcom_device_engine.h"
#include "core/base/timing.h"
#include "support/fake_device_engine.h"
#include "support/qcom_session_fixture.h"
#include "support/recording_ui.h"

namespace {

// Counts ended runs and finished stops; waits for them.
class CountingWindow : public MainWindowNotifier {
 public:
  void PostTaskStarted(int32_t) override {}
  void PostTaskEnded(int32_t) override { Bump(ended_); }
  void SendStopFinished() override { Bump(stops_); }
  void WaitEnded(int count) { Wait(ended_, count); }
  void WaitStops(int count) { Wait(stops_, count); }

 private:
  void Bump(int& counter) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++counter;
    }
    changed_.notify_all();
  }
  void Wait(int& counter, int count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return counter >= count; });
  }
  std::mutex lock_;
  std::condition_variable changed_;
  int ended_ = 0;
  int stops_ = 0;
};

DeviceRecord Phone(int i) {
  DeviceRecord rec;
  rec.kind = DEVICE_KIND_PORT;
  rec.portName = "ttyUSB" + std::to_string(i);
  rec.devicePath = "/dev/" + rec.portName;
  rec.locationInformation = "1-" + std::to_string(i + 1);
  return rec;
}

// One Start and Stop over N connected rows whose engines succeed at once. The stop poll
// runs at its real period only when a row is still busy, so it is shortened here to show
// the manager's own cost.
void BM_StartAndStopAllRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int savedPoll = GlobalTiming().stopPollMs;
  GlobalTiming().stopPollMs = 1;
  RowModel list;
  FakeEngineBoard engines;
  FakeTaskSession session;
  RecordingPrompter prompter;
  CountingWindow window;
  {
    DeviceManager manager(DeviceManagerServices{list, session, prompter, window, engines.Factory()});
    for (int i = 0; i < rows; ++i) manager.AddDevice(Phone(i));
    int cycles = 0;
    for (auto _ : state) {
      ++cycles;
      manager.Start();
      window.WaitEnded(cycles * rows);
      manager.Stop();
      window.WaitStops(cycles);
    }
  }
  GlobalTiming().stopPollMs = savedPoll;
  state.SetItemsProcessed(state.iterations() * rows);  // runs
}
BENCHMARK(BM_StartAndStopAllRows)->Arg(1)->Arg(8)->Arg(64)->Arg(255)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A list widget: each notice would post a repaint; the user-interface thread takes the
// changed rows once a millisecond.
class RepaintingObserver : public RowObserver {
 public:
  explicit RepaintingObserver(RowModel& list) : list_(list), ui_([this] { Repaint(); }) {}
  ~RepaintingObserver() override {
    running_ = false;
    ui_.join();
  }
  void OnRowInserted(int32_t) override {}
  void OnRowChanged(int32_t) override { ++notices; }
  std::atomic<int64_t> notices{0};

 private:
  void Repaint() {
    while (running_) {
      for (int32_t row = 0; row < list_.RowCount(); ++row) list_.TakeRow(row);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  RowModel& list_;
  std::atomic<bool> running_{true};
  std::thread ui_;
};

// Progress positions into the list from several engine threads at once, each on its own
// row: the counter "notices" shows how few repaints they cause.
void BM_ProgressIntoTheList(benchmark::State& state) {
  static RowModel* list = nullptr;
  static RepaintingObserver* observer = nullptr;
  if (state.thread_index() == 0) {
    list = new RowModel;
    for (int i = 0; i < state.threads(); ++i) list->InsertRow("ttyUSB" + std::to_string(i));
    observer = new RepaintingObserver(*list);
    list->SetObserver(observer);
  }
  const uint32_t row = static_cast<uint32_t>(state.thread_index());
  int32_t position = 0;
  for (auto _ : state) list->SendRowProgress((row << 24) | ROW_PROGRESS_POS, ++position);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    state.counters["notices"] = static_cast<double>(observer->notices);
    list->SetObserver(nullptr);
    delete observer;
    delete list;
  }
}
BENCHMARK(BM_ProgressIntoTheList)->Threads(1)->Threads(8)->UseRealTime();

std::unique_ptr<DeviceEngine> MakePtyQcomEngine(int32_t row, RowStatusSink& sink) {
  auto engine = std::make_unique<QcomDeviceEngine>(row, sink);
  return engine;
}

// A whole Flash of the test firmware on N simulated phones at once, each on its own
// pseudo-terminal, through the device manager and the real Qualcomm session: from Start
// until every row has ended. The session's fixed waits are skipped; what is left is the
// protocol work, which the rows do in parallel.
void BM_FlashSimulatedPhones(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  QcomSessionEnvironment env;
  StandardFirmware().WriteVendorFolder(env.dir.Path() / "fw");
  if (!env.LoadVendorFolder(env.dir.Path() / "fw")) {
    state.SkipWithError("firmware did not load");
    return;
  }
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  GlobalTiming().stopPollMs = 1;
  ConfigTaskSession session(GlobalConfig);
  RecordingPrompter prompter;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path folder = env.dir.Path() / ("round" + std::to_string(++round));
    std::filesystem::create_directories(folder);
    std::vector<std::unique_ptr<SimulatedQcomPhone>> phones;
    RowModel list;
    CountingWindow window;
    auto manager =
        std::make_unique<DeviceManager>(DeviceManagerServices{list, session, prompter, window, MakePtyQcomEngine});
    for (int i = 0; i < count; ++i) {
      phones.push_back(std::make_unique<SimulatedQcomPhone>(folder, "phone" + std::to_string(i),
                                                            "ttyUSB" + std::to_string(i)));
      DeviceRecord device = phones.back()->Device();
      device.locationInformation = "1-" + std::to_string(i + 1);
      manager->AddDevice(device);
    }
    state.ResumeTiming();

    manager->Start();
    window.WaitEnded(count);

    state.PauseTiming();
    for (int32_t row = 0; row < count; ++row) {
      if (list.Row(row).colourClass != ROW_COLOUR_SUCCESS) state.SkipWithError("a row did not complete");
    }
    manager->Stop();
    window.WaitStops(1);
    manager.reset();
    phones.clear();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);  // phones flashed
}
BENCHMARK(BM_FlashSimulatedPhones)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
