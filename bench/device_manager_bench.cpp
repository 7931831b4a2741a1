// What the device manager adds around the engines: one Start that runs every row on its
// own thread and the Stop that waits for them, and what the device list pays per progress
// message while engines report from several threads; and whole Flash runs on simulated
// phones at once, for the time per run and for the bytes per second that parallel rows reach.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "app/device_manager.h"
#include "app/qcom_device_engine.h"
#include "config/run_plan.h"
#include "core/base/timing.h"
#include "package/decoded_piece_cache.h"
#include "support/fake_device_engine.h"
#include "support/large_firmware.h"
#include "support/package_writer.h"
#include "support/peak_memory.h"
#include "support/process_cpu.h"
#include "support/qcom_session_fixture.h"
#include "support/raw_pty_rate.h"
#include "support/real_file_system.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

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
  const int32_t row = static_cast<int32_t>(state.thread_index());
  int32_t position = 0;
  for (auto _ : state) list->SendRowPosition(row, ++position);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    state.counters["notices"] = static_cast<double>(observer->notices);
    list->SetObserver(nullptr);
    delete observer;
    delete list;
  }
}
BENCHMARK(BM_ProgressIntoTheList)->Threads(1)->Threads(8)->UseRealTime();

// Times the rows' data transfer as the engines report it: from a row's first text that
// starts with `prefix` ("Flashing <label>" of the large images) until it shows the next step.
class TransferClock : public RowObserver {
 public:
  TransferClock(std::string prefix, int rows) : prefix_(std::move(prefix)), spans_(rows) {}
  void Attach(RowModel& list) {
    list_ = &list;
    list.SetObserver(this);
  }
  void OnRowInserted(int32_t) override {}
  void OnRowChanged(int32_t row) override {
    const bool flashing = list_->TakeRow(row).cells[COLUMN_INFORMATION].rfind(prefix_, 0) == 0;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    Span& span = spans_.at(row);
    if (flashing && !span.started) span = {true, false, now, now};
    if (!flashing && span.started && !span.ended) {
      span.ended = true;
      span.end = now;
    }
  }
  // From the first row's start to the last row's end; 0 unless every row went through.
  double Seconds() const {
    std::lock_guard<std::mutex> guard(lock_);
    auto first = std::chrono::steady_clock::time_point::max();
    auto last = std::chrono::steady_clock::time_point::min();
    for (const Span& span : spans_) {
      if (!span.ended) return 0;
      first = std::min(first, span.start);
      last = std::max(last, span.end);
    }
    return std::chrono::duration<double>(last - first).count();
  }

 private:
  struct Span {
    bool started = false;
    bool ended = false;
    std::chrono::steady_clock::time_point start, end;
  };
  std::string prefix_;
  RowModel* list_ = nullptr;
  mutable std::mutex lock_;
  std::vector<Span> spans_;
};

// N simulated phones, each on its own pseudo-terminal with its LUN files in `folder`, as
// the rows of one device manager running the real Qualcomm session, optionally timed.
class SimulatedPhoneRows {
 public:
  SimulatedPhoneRows(const std::filesystem::path& folder, int count, ConfigTaskSession& session,
                     const SimulatedQcomPhone::Adjust& adjust = {}, TransferClock* clock = nullptr)
      : count_(count),
        manager_(std::make_unique<DeviceManager>(
            DeviceManagerServices{list_, session, prompter_, window_, MakeQcomDeviceEngine})) {
    if (clock) clock->Attach(list_);
    for (int i = 0; i < count; ++i) {
      phones_.push_back(std::make_unique<SimulatedQcomPhone>(folder, "phone" + std::to_string(i),
                                                             "ttyUSB" + std::to_string(i), adjust));
      DeviceRecord device = phones_.back()->Device();
      device.locationInformation = "1-" + std::to_string(i + 1);
      manager_->AddDevice(device);
    }
  }
  ~SimulatedPhoneRows() {
    manager_->Stop();
    window_.WaitStops(1);
    manager_.reset();
  }

  // One Start, until every row has ended.
  void Run() {
    manager_->Start();
    window_.WaitEnded(count_);
  }
  bool AllCompleted() const {
    for (int32_t row = 0; row < count_; ++row) {
      if (list_.Row(row).colourClass != ROW_COLOUR_SUCCESS) return false;
    }
    return true;
  }
  const SimulatedQcomPhone& Phone(int i) const { return *phones_.at(i); }

 private:
  int count_;
  std::vector<std::unique_ptr<SimulatedQcomPhone>> phones_;
  RowModel list_;
  RecordingPrompter prompter_;
  CountingWindow window_;
  std::unique_ptr<DeviceManager> manager_;
};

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
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path folder = env.dir.Path() / ("round" + std::to_string(++round));
    std::filesystem::create_directories(folder);
    auto rows = std::make_unique<SimulatedPhoneRows>(folder, count, session);
    state.ResumeTiming();

    rows->Run();

    state.PauseTiming();
    if (!rows->AllCompleted()) state.SkipWithError("a row did not complete");
    rows.reset();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);  // phones flashed
}
BENCHMARK(BM_FlashSimulatedPhones)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr uint64_t kMiB = 1024 * 1024;
// The package kinds as benchmark arguments.
constexpr int64_t kStored = static_cast<int64_t>(LargePackageKind::kStored);
constexpr int64_t kLzma2 = static_cast<int64_t>(LargePackageKind::kLzma2);
constexpr int64_t kLzma = static_cast<int64_t>(LargePackageKind::kLzma);

bool PhoneHoldsLargeImages(const SimulatedQcomPhone& phone, uint64_t bytesPerPhone) {
  return LunHoldsLargeImages([&](uint64_t offset, uint64_t size) { return phone.LunBytes(0, offset, size); },
                             bytesPerPhone);
}

// How fast one core reads the package's first image (deciphered and, in a compressed
// package, expanded), in MiB/s by this thread's CPU time (the pool's threads, still
// ending the run's work, do not count): what each phone's decoding costs, beside the link.
double OneCoreReadMiBPerSecond(const std::string& name) {
  PackageFileReader& reader = GlobalConfig.mPackageReader.FileReader();
  if (!reader.PsrOpen(name)) return 0;
  std::vector<uint8_t> buffer(kMiB);
  uint64_t total = 0;
  const double cpuBefore = ThreadCpuSeconds();
  for (uint64_t size = buffer.size(); reader.PsrRead(buffer.data(), &size) && size > 0; size = buffer.size())
    total += size;
  const double cpu = ThreadCpuSeconds() - cpuBefore;
  reader.PsrClose();
  return cpu > 0 ? double(total) / kMiB / cpu : 0;
}

// Image bytes per second of N phones during their transfer, per package kind and size.
std::map<std::tuple<int, int64_t, int64_t>, double>& TransferRates() {
  static std::map<std::tuple<int, int64_t, int64_t>, double> rates;
  return rates;
}

// One package flashed on N simulated phones at once through the device manager. Reported:
// the image bytes written to all phones per second over the transfer (from the first
// row's first image until the last row's last), which the session's fixed exchanges do
// not blur; that against one phone alone (x_one_phone), against N phones from the stored
// package in the same run (of_stored), and against N raw pseudo-terminals carrying the
// same bytes at once, measured right after (of_raw_links); the cores the run kept busy and
// the CPU per MiB; the growth of the process's peak resident size during the run, which
// must not follow the image size; and the peak of the station's decoded-piece cache
// beside its bound, over this run's iterations. LUN files and the package go to memory-backed storage when there is one.
void BM_FlashOnePackageOnPhones(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const uint64_t bytesPerPhone = static_cast<uint64_t>(state.range(1)) * kMiB;
  const int64_t kind = state.range(2);
  state.SetLabel(LargePackageKindName(static_cast<LargePackageKind>(kind)));
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  QcomSessionEnvironment env;
  const std::filesystem::path package = LargePackage(bytesPerPhone, static_cast<LargePackageKind>(kind));
  if (package.empty() || !env.LoadPackage(package)) {
    state.SkipWithError("package not written (mke2fs?)");
    return;
  }
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  GlobalTiming().stopPollMs = 1;
  ConfigTaskSession session(GlobalConfig);
  const auto bigLun = [bytesPerPhone](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) {
    firehose.luns.resize(1);
    firehose.luns[0].sectorCount = LargeLunSectors(bytesPerPhone);
  };
  double transferSeconds = 0, peakGrowth = 0, cpuSeconds = 0, wallSeconds = 0;
  StationDecodedPieces().ResetPeakHeldBytes();  // this run's peak, not an earlier run's
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path folder = env.dir.Path() / ("round" + std::to_string(++round));
    std::filesystem::create_directories(folder);
    TransferClock clock("Flashing large", count);
    auto rows = std::make_unique<SimulatedPhoneRows>(folder, count, session, bigLun, &clock);
    ResetPeakResident();
    const double base = PeakResidentMiB();
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();

    rows->Run();

    state.PauseTiming();
    cpuSeconds += ProcessCpuSeconds() - cpuBefore;
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakGrowth = std::max(peakGrowth, PeakResidentMiB() - base);
    transferSeconds += clock.Seconds();
    if (!rows->AllCompleted() || clock.Seconds() == 0) state.SkipWithError("a row did not complete");
    else if (!PhoneHoldsLargeImages(rows->Phone(0), bytesPerPhone) ||
             !PhoneHoldsLargeImages(rows->Phone(count - 1), bytesPerPhone))
      state.SkipWithError("a LUN does not hold the images");
    rows.reset();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  const double bytes = static_cast<double>(bytesPerPhone) * count * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  const double transferRate = bytes / transferSeconds / kMiB;
  state.counters["transfer_MiB_per_s"] = transferRate;
  state.counters["peak_rss_growth_MiB"] = peakGrowth;
  // The cores the run kept busy (this process only; the kernel's own pseudo-terminal
  // workers come on top) and the CPU each MiB cost: with every core busy, this bounds
  // how far more phones can go.
  state.counters["cpu_cores_busy"] = cpuSeconds / wallSeconds;
  state.counters["cpu_ms_per_MiB"] = cpuSeconds * 1000 / (bytes / kMiB);
  TransferRates()[{count, state.range(1), kind}] = transferRate;
  if (count > 1 && TransferRates().count({1, state.range(1), kind}))
    state.counters["x_one_phone"] = transferRate / TransferRates()[{1, state.range(1), kind}];
  if (kind != kStored && TransferRates().count({count, state.range(1), kStored}))
    state.counters["of_stored"] = transferRate / TransferRates()[{count, state.range(1), kStored}];
  const double rawLinks = RawPtyAggregateMiBPerSecond(count, bytesPerPhone);
  state.counters["raw_links_MiB_per_s"] = rawLinks;
  state.counters["of_raw_links"] = transferRate / rawLinks;
  state.counters["cache_peak_MiB"] = double(StationDecodedPieces().PeakHeldBytes()) / kMiB;
  state.counters["cache_bound_MiB"] = double(DecodedPieceCache::StationLimits().memoryBytes) / kMiB;
  state.counters["one_core_read_MiB_per_s"] = OneCoreReadMiBPerSecond("large0.img");
}
BENCHMARK(BM_FlashOnePackageOnPhones)
    ->ArgNames({"phones", "MiB_each", "kind"})
    ->Args({1, 128, kStored})
    ->Args({8, 128, kStored})
    ->Args({1, 128, kLzma2})
    ->Args({8, 128, kLzma2})
    ->Args({1, 128, kLzma})
    ->Args({8, 128, kLzma})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
