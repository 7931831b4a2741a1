// A whole Flash of a MediaTek package through the device manager on one and on eight
// stand-in phones: about 40 partitions (plain images up to 256 MiB, most of them stored
// enciphered, the small ones LZMA-compressed) and a super partition holding a real ext4
// file system as a sparse image. Reported: the wall time and where it went (decode, write,
// verify, the rest; per row), the aggregate image bytes per second, the CPU cores the run
// kept busy and the time rows waited for a CPU or were blocked, the peak memory per row,
// and, measured in the same run, the raw rate of the stand-in's link.
//
// FT_BENCH_MTK_MIB scales the package (default 2048: 1 GiB of plain images, a 1 GiB super);
// FT_BENCH_MTK_REPS sets the repetitions of the paired stored/LZMA2 comparison.
// A second package holds one plain image of 512 MiB, the largest a partition may take.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/device_detector_mtk.h"
#include "app/device_manager.h"
#include "app/mtk_device_engine.h"
#include "config/config_provider.h"
#include "config/run_plan.h"
#include "core/base/time_split.h"
#include "core/base/timing.h"
#include "mediatek/flashtool_library.h"
#include "package/decoded_piece_cache.h"
#include "package/shared_file_pieces.h"
#include "support/external_tool.h"
#include "support/fake_sysfs.h"
#include "support/large_firmware.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/package_writer.h"
#include "support/peak_memory.h"
#include "support/standin_link.h"
#include "support/recording_ui.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1 << 20;

uint64_t PackageMiB() {
  const char* text = std::getenv("FT_BENCH_MTK_MIB");
  return text ? std::max<uint64_t>(64, std::strtoull(text, nullptr, 10)) : 2048;
}

// One MiB of pseudo-random bytes, or of text when `compressible`.
void FillBlock(std::string& block, uint64_t seed, bool compressible) {
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i + 8 <= block.size(); i += 8) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    if (compressible) {
      std::memcpy(block.data() + i, "partdata" + (state >> 61), 8);
    } else {
      std::memcpy(block.data() + i, &state, 8);
    }
  }
}

// The sparse super image: an ext4 file system made by mke2fs from a tree of files, turned
// sparse by img2simg.
bool MakeSuper(const fs::path& folder, uint64_t partitionMiB, uint64_t contentMiB, const fs::path& out) {
  const fs::path tree = folder / "super-tree", raw = folder / "super.raw";
  std::string block(kMiB, '\0');
  for (uint64_t i = 0; i < contentMiB; ++i) {
    fs::create_directories(tree / ("d" + std::to_string(i % 16)));
    std::ofstream file(tree / ("d" + std::to_string(i % 16)) / ("f" + std::to_string(i)), std::ios::binary);
    FillBlock(block, 1000 + i, i % 4 == 0);
    file.write(block.data(), std::streamsize(block.size()));
  }
  const bool made = RunExternalTool({"mke2fs", "-q", "-F", "-t", "ext4", "-b", "4096", "-d", tree.string(),
                                     raw.string(), std::to_string(partitionMiB) + "M"}) == 0 &&
                    RunExternalTool({"img2simg", raw.string(), out.string()}) == 0;
  fs::remove_all(tree);
  fs::remove(raw);
  return made;
}

struct BenchPackage {
  TempDir dir;
  MtkFirmware layout;  // partitions only
  fs::path package;
  uint64_t imageBytes = 0;  // plain images plus the sparse file
};

// Plain images of `sizes` MiB (times `scale`), then, when `withSuper`, the sparse super.
std::unique_ptr<BenchPackage> BuildPackage(const std::vector<uint64_t>& sizes, double scale, bool withSuper) {
  auto bench = std::make_unique<BenchPackage>();
  const fs::path source = bench->dir.Path() / "images";
  fs::create_directories(source);
  PackageManifest manifest;
  manifest.metadataXml = PackageManifest::DefaultMetadata("MediaTek");
  uint64_t start = kMiB;
  std::string block(kMiB, '\0');
  for (size_t i = 0; i < sizes.size(); ++i) {
    const uint64_t mib = std::max<uint64_t>(1, uint64_t(double(sizes[i]) * scale));
    const std::string name = "part" + std::to_string(i) + ".img";
    std::ofstream file(source / name, std::ios::binary);
    for (uint64_t b = 0; b < mib; ++b) {
      FillBlock(block, i * 100000 + b, sizes[i] == 1);
      file.write(block.data(), std::streamsize(block.size()));
    }
    file.close();
    bench->layout.partitions.push_back({"part" + std::to_string(i), name, 2, start, mib * kMiB});
    manifest.files.push_back({name, sizes[i] == 1 ? ChunkKind::kLzma : ChunkKind::kEncrypted, int32_t(i % 8), false,
                              PartitionDigestOfFile(source / name, mib * kMiB)});
    start += mib * kMiB;
    bench->imageBytes += mib * kMiB;
  }
  const uint64_t superMiB = std::max<uint64_t>(64, uint64_t(1024 * scale));
  if (withSuper) {
    if (!MakeSuper(bench->dir.Path(), superMiB, superMiB / 4, source / "super.img")) return nullptr;
    bench->layout.partitions.push_back({"super", "super.img", 2, start, superMiB * kMiB});
    manifest.files.push_back({"super.img", ChunkKind::kEncrypted, 3, true, ""});
    bench->imageBytes += fs::file_size(source / "super.img");
  }
  manifest.patchXml = bench->layout.FlashXml();
  manifest.rawProgramXml = bench->layout.PartitionXml();
  bench->package = bench->dir.Path() / "firmware.zvpi";
  const bool written = WritePackage(source, manifest, bench->package);
  fs::remove_all(source);
  return written ? std::move(bench) : nullptr;
}

BenchPackage* Package() {
  static std::unique_ptr<BenchPackage> package = [] {
    std::vector<uint64_t> sizes = {256, 256, 128, 128, 64, 64, 32, 32, 16, 16, 8, 8, 8, 8};
    sizes.insert(sizes.end(), 25, 1);
    return BuildPackage(sizes, double(PackageMiB()) / 2048.0, true);
  }();
  return package.get();
}

// Four plain images of ext4 file systems made from real files (32 MiB each, three quarters
// full), stored (plain and enciphered chunks in turn, kind 0) or LZMA2 (kind 1): what a
// station decodes for each phone, against what it only deciphers.
BenchPackage* RealFilePackage(int kind) {
  static std::map<int, std::unique_ptr<BenchPackage>> packages;
  std::unique_ptr<BenchPackage>& made = packages[kind];
  if (made) return made.get();
  constexpr uint64_t kImagesBytes = 4 * 32 * kMiB;
  const LargeMtkPackage large =
      LargeMediaTekPackage(kImagesBytes, kind ? LargePackageKind::kLzma2 : LargePackageKind::kStored);
  if (large.path.empty()) return nullptr;
  made = std::make_unique<BenchPackage>();
  made->layout = large.layout;
  made->package = large.path;
  made->imageBytes = kImagesBytes;
  return made.get();
}

// The largest plain image a partition may hold (512 MiB), alone.
BenchPackage* LargestPlainPackage() {
  static std::unique_ptr<BenchPackage> package = BuildPackage({512}, 1.0, false);
  return package.get();
}

// Counts ended runs and finished stops; waits for them without a limit (a whole Flash of
// a large package takes long).
class EndCounter : public MainWindowNotifier {
 public:
  void PostTaskStarted(int32_t) override {}
  void PostTaskEnded(int32_t) override { Count(ended_); }
  void SendStopFinished() override { Count(stops_); }
  void AwaitEnded(int n) { Await(ended_, n); }
  void AwaitStops(int n) { Await(stops_, n); }

 private:
  void Count(int& n) {
    std::lock_guard<std::mutex> guard(lock_);
    ++n;
    changed_.notify_all();
  }
  void Await(int& n, int target) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return n >= target; });
  }
  std::mutex lock_;
  std::condition_variable changed_;
  int ended_ = 0;
  int stops_ = 0;
};

double Seconds(int64_t us) { return double(us) / 1e6; }

// The wall time during which at least one thread sleeps.
class SleepSpans {
 public:
  void Sleep(std::chrono::milliseconds ms) {
    Enter();
    std::this_thread::sleep_for(ms);
    Leave();
  }
  double Seconds() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::chrono::duration<double>(total_).count();
  }

 private:
  void Enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sleepers_++ == 0) since_ = std::chrono::steady_clock::now();
  }
  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--sleepers_ == 0) total_ += std::chrono::steady_clock::now() - since_;
  }
  std::mutex mutex_;
  int sleepers_ = 0;
  std::chrono::steady_clock::time_point since_;
  std::chrono::steady_clock::duration total_{};
};

// What the threads of this process have had of the CPUs so far, from the scheduler's
// statistics: the time on a CPU and the time ready to run but waiting for one.
struct SchedulerTimes {
  double running = 0;
  double waiting = 0;
};

SchedulerTimes ProcessSchedulerTimes() {
  SchedulerTimes times;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    uint64_t running = 0, waiting = 0;
    if (in >> running >> waiting) times.running += double(running) / 1e9, times.waiting += double(waiting) / 1e9;
  }
  return times;
}

// One whole Flash of `bench` on `phones` stand-in phones: its wall time and the counters
// that say where the time went; empty `error` when every row completed.
struct FlashRun {
  double wall = 0;
  std::map<std::string, double> counters;
  std::string error;
};

FlashRun FlashOnce(MtkSessionEnvironment& env, BenchPackage* bench, int phones) {
  FlashRun run;
  StandInRoot root;
  FakeSysfs sysfs;
  for (int i = 0; i < phones; ++i) {
    const int port = 3 + i;
    const std::string node = sysfs.AddUsbTty({"1-" + std::to_string(port), "0e8d", "2000", "cdc_acm"},
                                             "ttyACM" + std::to_string(port));
    root.AddPhone(port, bench->layout.PartitionXml(), {.node = node});
  }
  ConfigTaskSession session(GlobalConfig);
  RowModel list;
  RecordingPrompter prompter;
  EndCounter window;
  DeviceManager manager(
      DeviceManagerServices{list, session, prompter, window, MtkDeviceEngineFactory(env.description.get(), StandInLibrary())});
  for (const DeviceRecord& rec : DeviceDetectorMtk(sysfs.Paths()).EnumPresentDevices()) manager.AddDevice(rec);

  ResetPeakResident();
  const double baseline = ResidentMiB();
  GlobalTimeSplit().Reset();
  // The time some row sleeps (the tool's fixed waits), timed as it happens. The logger no
  // longer sleeps: a line without room waits for the running flush's end alone.
  SleepSpans sleeps;
  GlobalTiming().sleep = [&sleeps](std::chrono::milliseconds ms) { sleeps.Sleep(ms); };
  const uint64_t piecesBefore = StationDecodedPieces().PiecesMade();
  const SchedulerTimes before = ProcessSchedulerTimes();
  const auto begin = std::chrono::steady_clock::now();
  manager.Start();
  window.AwaitEnded(phones);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  run.wall = wall;
  for (int32_t row = 0; row < phones; ++row) {
    if (list.Row(row).colourClass != ROW_COLOUR_SUCCESS) run.error = "a row did not complete";
  }
  const TimeSplit& stats = GlobalTimeSplit();
  const double decode = Seconds(stats.decodeUs) / phones, write = Seconds(stats.writeUs) / phones,
               verify = Seconds(stats.verifyUs) / phones;
  std::map<std::string, double>& counters = run.counters;
  counters["wall_s"] = wall;
  // Where the rows' time went besides their work: the CPU cores the run kept busy (below
  // the phone count while rows wait), the time rows were ready but found no free CPU
  // (other processes on a shared machine), and the rest, blocked (storage, locks).
  const SchedulerTimes after = ProcessSchedulerTimes();
  const double running = after.running - before.running, waiting = after.waiting - before.waiting;
  counters["cpu_cores_busy"] = running / wall;
  counters["cpu_wait_s_per_row"] = waiting / phones;
  counters["blocked_s_per_row"] = wall - (running + waiting) / phones;
  counters["decode_s_per_row"] = decode;
  // The rates without the fixed waits: what the images' bytes took.
  counters["fixed_waits_s"] = sleeps.Seconds();
  counters["MiB_per_s_aggregate_beside_waits"] =
      double(bench->imageBytes) * phones / std::max(wall - sleeps.Seconds(), 1e-3) / double(kMiB);
  // Pieces decoded for the rows to share, against the image's pieces: 1 when each was
  // made once for every row (a row that reads alone makes pieces nobody shares, not counted).
  counters["shared_pieces_per_image_piece"] =
      double(StationDecodedPieces().PiecesMade() - piecesBefore) / (double(bench->imageBytes) / double(kSharedPieceBytes));
  counters["write_s_per_row"] = write;
  counters["verify_s_per_row"] = verify;
  counters["rest_s_per_row"] = wall - decode - write - verify;
  counters["MiB_per_s_aggregate"] = double(bench->imageBytes) * phones / wall / double(kMiB);
  counters["peak_MiB_per_row"] = (PeakResidentMiB() - baseline) / phones;
  counters["image_MiB"] = double(bench->imageBytes) / double(kMiB);
  manager.Stop();
  window.AwaitStops(1);
  GlobalTiming().sleep = nullptr;  // the rows have ended: none sleeps in `sleeps` any more
  return run;
}

// The package is the session's (a setting of the whole tool): load it before each Flash.
bool LoadForFlash(benchmark::State& state, MtkSessionEnvironment& env, BenchPackage* bench) {
  const char* error = !bench                           ? "the package could not be built"
                      : !env.LoadPackage(bench->package) ? "the package did not load"
                                                         : nullptr;
  if (error) {
    state.SkipWithError(error);
    return false;
  }
  env.PublishSelections();  // a Start's plan takes the package's selections
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  GlobalTiming().stopPollMs = 1;
  return true;
}

void FlashAndReport(benchmark::State& state, BenchPackage* bench, int phones) {
  MtkSessionEnvironment env;
  if (!LoadForFlash(state, env, bench)) return;
  for (auto _ : state) {
    const FlashRun run = FlashOnce(env, bench, phones);
    state.SetIterationTime(run.wall);
    if (!run.error.empty()) state.SkipWithError(run.error.c_str());
    for (const auto& [name, value] : run.counters) state.counters[name] = value;
  }
}
void BM_MtkFlashPackage(benchmark::State& state) { FlashAndReport(state, Package(), int(state.range(0))); }
BENCHMARK(BM_MtkFlashPackage)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Plain images of real file systems on one and eight phones, stored or LZMA2: with each
// piece decoded once for every phone, eight phones from LZMA2 move about what eight move
// from stored chunks (of_stored, against the stored run of the same phone count).
void BM_MtkFlashRealFiles(benchmark::State& state) {
  static std::map<int64_t, double> storedRates;
  const int phones = int(state.range(0));
  const int kind = int(state.range(1));
  state.SetLabel(kind ? "lzma2" : "stored");
  FlashAndReport(state, RealFilePackage(kind), phones);
  const double rate = state.counters["MiB_per_s_aggregate_beside_waits"];
  if (kind == 0) storedRates[phones] = rate;
  else if (storedRates.count(phones)) state.counters["of_stored"] = rate / storedRates[phones];
}
BENCHMARK(BM_MtkFlashRealFiles)
    ->ArgNames({"phones", "lzma2"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The same comparison made steady: stored and LZMA2 flashed in turn, FT_BENCH_MTK_REPS
// times each (default 7), each kind's median rate reported and of_stored the ratio of the
// medians. Runs of a second or so vary with the machine's load; alternating the two kinds
// exposes both to the same load, and the median drops the outliers. The rates compared
// leave out the time some row slept (the logger's 500 ms wait for a running flush holds up
// every row, and comes or not by how the rows' first lines fall), which the chunks'
// kind does not change; the ratio with those waits is reported beside it.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Repetitions() {
  const char* text = std::getenv("FT_BENCH_MTK_REPS");
  return text ? std::max(1, std::atoi(text)) : 7;
}

void BM_MtkFlashRealFilesPaired(benchmark::State& state) {
  const int phones = int(state.range(0));
  BenchPackage* packages[2] = {RealFilePackage(0), RealFilePackage(1)};
  MtkSessionEnvironment env;
  const char* kinds[2] = {"stored", "lzma2"};
  const char* series[] = {"MiB_per_s_aggregate_beside_waits", "MiB_per_s_aggregate", "wall_s", "fixed_waits_s",
                          "cpu_cores_busy", "shared_pieces_per_image_piece"};
  for (auto _ : state) {
    std::map<std::string, std::vector<double>> values[2];
    for (int r = 0; r < Repetitions(); ++r) {
      for (int kind = 0; kind < 2; ++kind) {
        if (!LoadForFlash(state, env, packages[kind])) return;
        const FlashRun run = FlashOnce(env, packages[kind], phones);
        if (!run.error.empty()) return state.SkipWithError(run.error.c_str());
        for (const char* name : series) values[kind][name].push_back(run.counters.at(name));
      }
    }
    state.SetIterationTime(Median(values[1]["wall_s"]));
    for (int kind = 0; kind < 2; ++kind) {
      for (const char* name : series) state.counters[std::string(kinds[kind]) + "_" + name + "_median"] = Median(values[kind][name]);
      const std::vector<double>& rates = values[kind]["MiB_per_s_aggregate_beside_waits"];
      state.counters[std::string(kinds[kind]) + "_beside_waits_min"] = *std::min_element(rates.begin(), rates.end());
      state.counters[std::string(kinds[kind]) + "_beside_waits_max"] = *std::max_element(rates.begin(), rates.end());
    }
    const auto ratio = [&](const char* name) { return Median(values[1][name]) / Median(values[0][name]); };
    state.counters["of_stored"] = ratio("MiB_per_s_aggregate_beside_waits");
    state.counters["of_stored_with_waits"] = ratio("MiB_per_s_aggregate");
    state.counters["repetitions"] = double(values[0]["wall_s"].size());
  }
}
BENCHMARK(BM_MtkFlashRealFilesPaired)
    ->ArgName("phones")
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// A plain image goes to the library as a file: the row's memory stays flat at any size.
void BM_MtkFlashLargestPlainImage(benchmark::State& state) {
  FlashAndReport(state, LargestPlainPackage(), int(state.range(0)));
}
BENCHMARK(BM_MtkFlashLargestPlainImage)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The stand-in's raw link on N phones at once, each from its own thread: 1 GiB per phone
// written and read back, the ceiling that a whole Flash on as many phones can reach.
void BM_MtkRawLink(benchmark::State& state) {
  const int phones = int(state.range(0));
  constexpr uint64_t kBytes = 1024 * kMiB;
  MtkSessionEnvironment env;
  StandInRoot root;
  MtkFirmware layout;
  layout.partitions = {{"raw", "NONE", 2, 0, kBytes}};
  for (int i = 0; i < phones; ++i) root.AddPhone(3 + i, layout.PartitionXml());
  const FlashToolLibrary& library = StandInLibrary();
  library.flashtool_startup(0);
  for (auto _ : state) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < phones; ++i) {
      threads.emplace_back([&, i] {
        if (!PumpStandInLink(3 + i, kBytes, kBytes)) ++failures;
      });
    }
    for (std::thread& t : threads) t.join();
    if (failures) state.SkipWithError("the stand-in refused a transfer");
  }
  library.flashtool_cleanup();
  state.SetBytesProcessed(int64_t(state.iterations()) * phones * int64_t(kBytes));  // written and read back
}
BENCHMARK(BM_MtkRawLink)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
