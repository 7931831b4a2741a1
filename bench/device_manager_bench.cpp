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
#include <vector>

#include "app/config_task_session.h"
#include "app/device_manager.h"
#include "app/qcom_device_engine.h"
#include "core/base/timing.h"
#include "support/fake_device_engine.h"
#include "support/package_writer.h"
#include "support/peak_memory.h"
#include "support/process_cpu.h"
#include "support/qcom_session_fixture.h"
#include "support/raw_pty_rate.h"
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

// The large firmware of the throughput runs: four images on LUN 0, written 1 MiB at a time.
constexpr uint64_t kMiB = 1024 * 1024;
constexpr int kLargeImages = 4;
constexpr uint64_t kLargeFirstSector = 8;

// One MiB of image `image` at block `index`: cheap to make again for the check. Shaped
// like a file system's bytes (text-like records from a small alphabet, a quarter of the
// 4 KiB blocks zeros), so that a compressed package shrinks it about as a real one does.
void FillImageBlock(std::string& block, int image, uint64_t index) {
  uint64_t state = (static_cast<uint64_t>(image + 1) << 40) ^ (index * 0x9E3779B97F4A7C15ull);
  for (size_t at = 0; at < block.size(); at += 4096) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const bool zeros = (state >> 60) % 4 == 0;
    for (size_t i = at; i < at + 4096 && i < block.size(); ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      block[i] = zeros ? '\0' : static_cast<char>('a' + ((state >> 59) % 3 == 0 ? (state >> 33) % 26 : i % 7));
    }
  }
}

uint64_t LargeImageStart(int image, uint64_t imageBytes) {
  return (kLargeFirstSector + image * (imageBytes / kSimSectorSize)) * kSimSectorSize;
}

// One package of `bytesPerPhone` of images: stored and enciphered chunks in turn, or, as
// a maker's package is, compressed (LZMA2, the last image LZMA).
std::filesystem::path WriteLargePackage(const std::filesystem::path& folder, uint64_t bytesPerPhone,
                                        bool compressed) {
  const std::filesystem::path source = folder / "images";
  std::filesystem::create_directories(source);
  const uint64_t imageBytes = bytesPerPhone / kLargeImages;
  PackageManifest manifest;
  std::string programs;
  std::string block(kMiB, '\0');
  for (int image = 0; image < kLargeImages; ++image) {
    const std::string name = "large" + std::to_string(image) + ".img";
    std::ofstream file(source / name, std::ios::binary);
    for (uint64_t index = 0; index < imageBytes / kMiB; ++index) {
      FillImageBlock(block, image, index);
      file.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const ChunkKind stored = image % 2 ? ChunkKind::kEncrypted : ChunkKind::kCopy;
    const ChunkKind packed = image + 1 == kLargeImages ? ChunkKind::kLzma : ChunkKind::kLzma2;
    manifest.files.push_back({name, compressed ? packed : stored, 0, false, ""});
    programs += "<program SECTOR_SIZE_IN_BYTES=\"4096\" filename=\"" + name + "\" label=\"large" +
                std::to_string(image) + "\" num_partition_sectors=\"" + std::to_string(imageBytes / kSimSectorSize) +
                "\" physical_partition_number=\"0\" start_sector=\"" +
                std::to_string(LargeImageStart(image, imageBytes) / kSimSectorSize) + "\"/>\n";
  }
  manifest.rawProgramXml = "<data>\n" + programs + "</data>";
  const std::filesystem::path package = folder / "firmware.zvpi";
  const bool written = WritePackage(source, manifest, package);
  std::filesystem::remove_all(source);
  ::sync();  // on disk before the run, as a technician's package is
  return written ? package : std::filesystem::path();
}

bool LunHoldsLargeImages(const SimulatedQcomPhone& phone, uint64_t bytesPerPhone) {
  const uint64_t imageBytes = bytesPerPhone / kLargeImages;
  std::string block(kMiB, '\0');
  for (int image = 0; image < kLargeImages; ++image) {
    for (uint64_t index = 0; index < imageBytes / kMiB; ++index) {
      FillImageBlock(block, image, index);
      if (phone.LunBytes(0, LargeImageStart(image, imageBytes) + index * kMiB, kMiB) != block) return false;
    }
  }
  return true;
}

// How fast one core reads the package's first image (deciphered and, in a compressed
// package, expanded), in MiB/s: what each phone's decoding costs, beside the link.
double OneCoreReadMiBPerSecond(const std::string& name) {
  PackageFileReader& reader = GlobalConfig.mPackageReader.FileReader();
  if (!reader.PsrOpen(name)) return 0;
  std::vector<uint8_t> buffer(kMiB);
  uint64_t total = 0;
  const double cpuBefore = ProcessCpuSeconds();
  for (uint64_t size = buffer.size(); reader.PsrRead(buffer.data(), &size) && size > 0; size = buffer.size())
    total += size;
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  reader.PsrClose();
  return cpu > 0 ? double(total) / kMiB / cpu : 0;
}

// Image bytes per second of one phone alone during its transfer, per image size and kind.
std::map<int64_t, double>& OnePhoneRates() {
  static std::map<int64_t, double> rates;
  return rates;
}

// One package flashed on N simulated phones at once through the device manager. Reported:
// the image bytes written to all phones per second over the whole run (Start until every
// row has ended), the same over the transfer alone (from the first row's first image until
// the last row's last), which the session's fixed exchanges do not blur, that against one
// phone alone (x_one_phone), and the growth of the process's peak resident size during the
// run, which must not follow the image size; beside them the raw pseudo-terminal rate
// measured in the same run. LUN files and the package go to memory-backed storage when
// there is one.
void BM_FlashOnePackageOnPhones(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const uint64_t bytesPerPhone = static_cast<uint64_t>(state.range(1)) * kMiB;
  const bool compressed = state.range(2) != 0;
  const int64_t kindKey = state.range(1) * 2 + state.range(2);
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  QcomSessionEnvironment env;
  const std::filesystem::path package = WriteLargePackage(env.dir.Path(), bytesPerPhone, compressed);
  if (package.empty() || !env.LoadPackage(package)) {
    state.SkipWithError("package not written");
    return;
  }
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  GlobalTiming().stopPollMs = 1;
  ConfigTaskSession session(GlobalConfig);
  const auto bigLun = [bytesPerPhone](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) {
    firehose.luns.resize(1);
    firehose.luns[0].sectorCount = kLargeFirstSector + bytesPerPhone / kSimSectorSize + 64;
  };
  double transferSeconds = 0, peakGrowth = 0, cpuSeconds = 0, wallSeconds = 0;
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
    else if (!LunHoldsLargeImages(rows->Phone(0), bytesPerPhone) ||
             !LunHoldsLargeImages(rows->Phone(count - 1), bytesPerPhone))
      state.SkipWithError("a LUN does not hold the images");
    rows.reset();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  const double bytes = static_cast<double>(bytesPerPhone) * count * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  const double transferRate = bytes / transferSeconds;
  state.counters["transfer_MiB_per_s"] = transferRate / kMiB;
  state.counters["peak_rss_growth_MiB"] = peakGrowth;
  // The cores the run kept busy (this process only; the kernel's own pseudo-terminal
  // workers come on top) and the CPU each MiB cost: with every core busy, this bounds
  // how far more phones can go.
  state.counters["cpu_cores_busy"] = cpuSeconds / wallSeconds;
  state.counters["cpu_ms_per_MiB"] = cpuSeconds * 1000 / (bytes / kMiB);
  if (count == 1) OnePhoneRates()[kindKey] = transferRate;
  else if (OnePhoneRates().count(kindKey))
    state.counters["x_one_phone"] = transferRate / OnePhoneRates()[kindKey];
  state.counters["raw_pty_MiB_per_s"] = RawPtyMiBPerSecond(512 * kMiB);
  state.counters["one_core_read_MiB_per_s"] = OneCoreReadMiBPerSecond("large0.img");
}
BENCHMARK(BM_FlashOnePackageOnPhones)
    ->ArgNames({"phones", "MiB_each", "lzma"})
    ->Args({1, 64, 0})
    ->Args({8, 64, 0})
    ->Args({1, 128, 0})
    ->Args({8, 128, 0})
    ->Args({1, 128, 1})
    ->Args({8, 128, 1})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
