// A station: N phones flashed at once from one package over links limited to 40 MB/s (about
// what USB 2.0 carries), with the tool's real waits, through the device manager and the
// real Qualcomm session. The simulated phones run as programs of their own (one process a
// phone), so that the tool's cost can be told from theirs: per phone, its time from Start
// to its row's end against the time its bytes take on its link plus its fixed waits (min,
// median and max over the phones); the tool process's CPU per MiB flashed and the cores it
// kept busy; the phones' processes' CPU; the whole machine's cores busy (all processes, the
// kernel's pseudo-terminal work included); and N limited links carrying the same bytes at
// once with nothing else to do, as a phone's link alone reaches. The same station of
// MediaTek phones, through the stand-in vendor library, follows the Qualcomm one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/device_detector_mtk.h"
#include "app/device_manager.h"
#include "app/mtk_device_engine.h"
#include "app/qcom_device_engine.h"
#include "config/run_plan.h"
#include "core/base/time_split.h"
#include "core/base/timing.h"
#include "mediatek/flashtool_library.h"
#include "package/decoded_piece_cache.h"
#include "support/bundle_resources.h"
#include "support/external_tool.h"
#include "support/fake_sysfs.h"
#include "support/large_firmware.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/phone_program.h"
#include "support/process_cpu.h"
#include "support/qcom_session_fixture.h"
#include "support/raw_pty_rate.h"
#include "support/recording_ui.h"
#include "support/standin_link.h"
#include "support/temp_dir.h"

namespace {
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kLinkBytesPerSecond = 40 * 1000 * 1000;

double SecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The machine's busy CPU time so far, every process and the kernel, from /proc/stat.
double MachineBusySeconds() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  return (user + nice + system + irq + softirq + steal) / double(::sysconf(_SC_CLK_TCK));
}

// The phone programs run below the tool's priority: a real phone brings its own CPU, so
// where cores are short the tool's threads must get them first. A phone that reads late
// costs its link nothing while the tool's bytes wait for it. FT_BENCH_PHONES_NICE=0 runs
// them beside the tool.
constexpr const char* kNice = "/usr/bin/nice";
const char* PhonesNice() {
  const char* nice = std::getenv("FT_BENCH_PHONES_NICE");
  return nice && *nice ? nice : "5";
}

// When each row's run ended.
class EndClock : public MainWindowNotifier {
 public:
  explicit EndClock(int rows) : ends_(rows) {}
  void PostTaskStarted(int32_t) override {}
  void PostTaskEnded(int32_t row) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (row >= 0 && row < static_cast<int32_t>(ends_.size())) ends_[row] = std::chrono::steady_clock::now();
      ++ended_;
    }
    changed_.notify_all();
  }
  void SendStopFinished() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopped_ = true;
    }
    changed_.notify_all();
  }
  void WaitEnded() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return ended_ >= static_cast<int>(ends_.size()); });
  }
  void WaitStopped() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return stopped_; });
  }
  std::vector<std::chrono::steady_clock::time_point> Ends() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ends_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::chrono::steady_clock::time_point> ends_;
  int ended_ = 0;
  bool stopped_ = false;
};

// Every sleep the tool takes, timed as it happens.
class SleepTotal {
 public:
  void Sleep(std::chrono::milliseconds ms) {
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(ms);
    std::lock_guard<std::mutex> guard(lock_);
    seconds_ += SecondsBetween(start, std::chrono::steady_clock::now());
  }
  double Seconds() const {
    std::lock_guard<std::mutex> guard(lock_);
    return seconds_;
  }

 private:
  mutable std::mutex lock_;
  double seconds_ = 0;
};

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

// N limited links carrying `bytes` each at once, with nothing else of the tool's running:
// each link's rate against the nominal one, measured right after the run it stands beside.
Spread LinksAloneOfRate(int links, uint64_t bytes) {
  std::vector<double> rates(links);
  std::vector<std::thread> transfers;
  for (int i = 0; i < links; ++i)
    transfers.emplace_back([&, i] { rates[i] = LimitedLinkMiBPerSecond(bytes, kLinkBytesPerSecond); });
  for (std::thread& transfer : transfers) transfer.join();
  for (double& rate : rates) rate = rate * kMiB / double(kLinkBytesPerSecond);
  return SpreadOf(rates);
}

void Report(benchmark::State& state, const std::string& name, const Spread& spread) {
  state.counters[name + "_min"] = spread.min;
  state.counters[name + "_median"] = spread.median;
  state.counters[name + "_max"] = spread.max;
}

// The time each phone's link stood idle within a transfer because the tool had no byte
// queued for it, as the phone program says when it ends (seconds; -1 when it said nothing).
std::vector<double> LinksLeftDry(const std::vector<std::unique_ptr<PhoneProgram>>& phones) {
  static const std::string kSays = "link starved ms: ";
  std::vector<double> seconds;
  for (auto& phone : phones) {
    const std::string errors = phone->Errors();
    const size_t at = errors.find(kSays);
    seconds.push_back(at == std::string::npos ? -1 : std::atof(errors.c_str() + at + kSays.size()) / 1000);
  }
  return seconds;
}

// Where the rows' time went, summed over a benchmark's runs: writing to the phones, waiting
// for their answers, waiting for decoded pieces, the pieces they made themselves instead of taking the pool's,
// and how much longer their data writes took than the link needs (a writer kept from the
// wire; command and answer bytes are too few to count).
class DecodingSplit {
 public:
  void BeginRun() {
    StationDecodedPieces().ResetCounters();
    GlobalTimeSplit().Reset();
  }
  void EndRun(double linkSeconds, int rows) {
    const DecodedPieceCache::Counters pieces = StationDecodedPieces().CountersNow();
    rowWaitS_ += double(pieces.rowWaitNs) / 1e9 / rows;
    rowPieces_ += double(pieces.rowPieces + pieces.alonePieces) / rows;
    takenOver_ += double(pieces.takenOver) / rows;
    poolPieces_ += double(pieces.poolPieces);
    const double writeS = double(GlobalTimeSplit().writeUs) / 1e6 / rows;
    writeS_ += writeS;
    writeOverLinkS_ += writeS - linkSeconds;
    answerWaitS_ += double(GlobalTimeSplit().answerWaitUs) / 1e6 / rows;
  }
  void Report(benchmark::State& state) const {
    const double runs = double(state.iterations());
    state.counters["row_piece_wait_s"] = rowWaitS_ / runs;
    state.counters["row_pieces_made"] = rowPieces_ / runs;
    state.counters["row_pieces_taken_over"] = takenOver_ / runs;
    state.counters["pool_pieces_made"] = poolPieces_ / runs;
    state.counters["row_write_over_link_s"] = writeOverLinkS_ / runs;
    state.counters["row_write_s"] = writeS_ / runs;
    state.counters["row_answer_wait_s"] = answerWaitS_ / runs;
  }

 private:
  double rowWaitS_ = 0, rowPieces_ = 0, takenOver_ = 0, poolPieces_ = 0, writeOverLinkS_ = 0, writeS_ = 0,
         answerWaitS_ = 0;
};

// What one station's runs add up, whichever the phones.
struct StationRun {
  std::vector<double> ratios;  // each row's time against its link and fixed waits
  double toolCpu = 0, phonesCpu = 0, machineBusy = 0, wall = 0, fixedWaits = 0, decode = 0;
  double writeCpu = 0;  // the rows' threads inside their writes to the phone
  bool verified = true;
};

double LoadOneMinute() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// The counters both stations report.
void ReportStation(benchmark::State& state, const StationRun& run, double flashedMiB) {
  Report(state, "time_of_link_and_waits", SpreadOf(run.ratios));
  state.counters["fixed_waits_s"] = run.fixedWaits / double(state.iterations());
  state.counters["tool_cpu_ms_per_MiB"] = run.toolCpu * 1000 / flashedMiB;
  state.counters["tool_cores_busy"] = run.toolCpu / run.wall;
  state.counters["phones_cpu_ms_per_MiB"] = run.phonesCpu * 1000 / flashedMiB;
  state.counters["machine_cores_busy"] = run.machineBusy / run.wall;
  state.counters["load_1min"] = LoadOneMinute();
}

void BM_StationOfPhoneProcesses(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const uint64_t bytesPerPhone = static_cast<uint64_t>(state.range(1)) * kMiB;
  const auto kind = static_cast<LargePackageKind>(state.range(2));
  state.SetLabel(LargePackageKindName(kind));
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  QcomSessionEnvironment env;
  const std::filesystem::path package = LargePackage(bytesPerPhone, kind);
  if (package.empty() || !env.LoadPackage(package)) return state.SkipWithError("package not written (mke2fs?)");
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  ConfigTaskSession session(GlobalConfig);
  const std::vector<uint8_t> programmer = BundleProgrammer(131, 0);
  const std::filesystem::path programmerPath = env.dir.Path() / "programmer.elf";
  WriteFileBytes(programmerPath.string(), programmer);
  GlobalTiming() = Timing();  // the tool's real waits (the environment restores its own)
  SleepTotal sleeps;
  GlobalTiming().sleep = [&sleeps](std::chrono::milliseconds ms) { sleeps.Sleep(ms); };

  std::vector<double> linksDry;
  DecodingSplit decoding;
  StationRun run;
  int round = 0;
  for (auto _ : state) {
    const std::filesystem::path folder = env.dir.Path() / ("round" + std::to_string(++round));
    std::filesystem::create_directories(folder);
    const double phonesCpuBefore = ChildrenCpuSeconds();
    std::vector<std::unique_ptr<PhoneProgram>> phones;
    for (int i = 0; i < count; ++i) {
      const std::string lun = (folder / ("phone" + std::to_string(i) + "_lun")).string();
      phones.push_back(std::make_unique<PhoneProgram>(kNice, std::vector<std::string>{
          "-n", PhonesNice(), QCOM_PHONE_SIM_PROGRAM, "--programmer", programmerPath.string(), "--project", "47113", "--link-rate",
          std::to_string(kLinkBytesPerSecond), "--lun", lun + "0.bin:" + std::to_string(LargeLunSectors(bytesPerPhone)),
          "--lun", lun + "1.bin:" + std::to_string(kSimLunSectors[1])}));
      if (phones.back()->Path().empty()) return state.SkipWithError("a phone program did not start");
    }
    RowModel list;
    RecordingPrompter prompter;
    EndClock ends(count);
    {
      DeviceManager manager(DeviceManagerServices{list, session, prompter, ends, MakeQcomDeviceEngine});
      for (int i = 0; i < count; ++i) {
        DeviceRecord device;
        device.kind = DEVICE_KIND_PORT;
        device.portName = "ttyUSB" + std::to_string(i);
        device.devicePath = phones[i]->Path();
        device.friendlyName = "Qualcomm HS-USB QDLoader 9008 (" + device.portName + ")";
        device.locationInformation = "1-" + std::to_string(i + 1);
        manager.AddDevice(device);
      }
      const double sleptBefore = sleeps.Seconds();
      decoding.BeginRun();
      const double cpuBefore = ProcessCpuSeconds();
      const double busyBefore = MachineBusySeconds();
      const auto start = std::chrono::steady_clock::now();
      manager.Start();
      ends.WaitEnded();
      const auto end = std::chrono::steady_clock::now();
      run.toolCpu += ProcessCpuSeconds() - cpuBefore;
      run.writeCpu += double(GlobalTimeSplit().writeCpuNs) / 1e9;
      run.machineBusy += MachineBusySeconds() - busyBefore;
      run.wall += SecondsBetween(start, end);
      // Each row's fixed waits: the rows take the same sleeps and keep the same grace after
      // each whole answer, so each takes its share of their sums.
      const double fixed = (sleeps.Seconds() - sleptBefore + GlobalTimeSplit().graceUs / 1e6) / count;
      run.fixedWaits += fixed;
      const double link = double(bytesPerPhone + programmer.size()) / double(kLinkBytesPerSecond);
      decoding.EndRun(double(bytesPerPhone) / double(kLinkBytesPerSecond), count);
      for (const auto& rowEnd : ends.Ends()) run.ratios.push_back(SecondsBetween(start, rowEnd) / (link + fixed));
      for (int32_t row = 0; row < count; ++row)
        run.verified = run.verified && list.Row(row).colourClass == ROW_COLOUR_SUCCESS;
      manager.Stop();
      ends.WaitStopped();
    }
    for (auto& phone : phones) phone->Terminate();  // their CPU then counts among the children's
    run.phonesCpu += ChildrenCpuSeconds() - phonesCpuBefore;
    for (double dry : LinksLeftDry(phones)) linksDry.push_back(dry);
    for (int i : {0, count - 1}) {
      std::ifstream lun(folder / ("phone" + std::to_string(i) + "_lun0.bin"), std::ios::binary);
      run.verified = run.verified && LunHoldsLargeImages(
                                 [&](uint64_t offset, uint64_t size) {
                                   std::string bytes(size, '\0');
                                   lun.seekg(static_cast<std::streamoff>(offset));
                                   lun.read(bytes.data(), static_cast<std::streamsize>(size));
                                   return bytes;
                                 },
                                 bytesPerPhone);
    }
    std::filesystem::remove_all(folder);
  }
  if (!run.verified) return state.SkipWithError("a row failed or a LUN does not hold the images");
  const double flashedMiB = double(bytesPerPhone) / kMiB * count * double(state.iterations());
  ReportStation(state, run, flashedMiB);
  state.counters["tool_cpu_in_port_writes_ms_per_MiB"] = run.writeCpu * 1000 / flashedMiB;
  state.counters["tool_cpu_beyond_port_writes_ms_per_MiB"] = (run.toolCpu - run.writeCpu) * 1000 / flashedMiB;
  Report(state, "link_left_dry_s", SpreadOf(linksDry));
  decoding.Report(state);
  Report(state, "links_alone_of_rate", LinksAloneOfRate(count, bytesPerPhone));
}
// Arguments: phones, MiB of images per phone, package kind (0 stored, 1 LZMA2).
BENCHMARK(BM_StationOfPhoneProcesses)
    ->ArgNames({"phones", "MiB_each", "kind"})
    ->ArgsProduct({{1, 8, 12, 16}, {512}, {0, 1}})
    ->Args({2, 32, 1})
    ->Args({4, 128, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The same station of MediaTek phones: the package's images as plain images, flashed
// through the device manager and the real MediaTek session onto stand-in phones whose links
// carry 40 MB/s. Each image goes to the phone and is read back to be verified, so a phone's
// link carries its bytes twice. The stand-in is a library the tool loads and runs in the
// tool's process: its own CPU time, as it records it, is the phones' and is taken out of
// the process's to give the tool's.
double MtkLinkSeconds(uint64_t bytesPerPhone) { return 2.0 * double(bytesPerPhone) / double(kLinkBytesPerSecond); }

// Stand-in phones COM3.. on USB sockets of `sysfs`, their links limited.
void PlugMtkPhones(StandInRoot& root, FakeSysfs& sysfs, const MtkFirmware& layout, int count) {
  for (int i = 0; i < count; ++i) {
    const int port = 3 + i;
    const std::string node =
        sysfs.AddUsbTty({"1-" + std::to_string(port), "0e8d", "2000", "cdc_acm"}, "ttyACM" + std::to_string(port));
    root.AddPhone(port, layout.PartitionXml(),
                  {.node = node, .settings = {"throttle_bytes_per_second=" + std::to_string(kLinkBytesPerSecond)}});
  }
}

bool MtkPhoneHoldsImages(const StandInRoot& root, int port, uint64_t bytesPerPhone) {
  return LunHoldsLargeImages([&](uint64_t offset, uint64_t size) { return root.UnitBytes(port, 2, offset, size); },
                             bytesPerPhone);
}

// One Flash of `count` MediaTek phones from Start to the last row's end, added to `run`.
void FlashMtkStation(MtkSessionEnvironment& env, const LargeMtkPackage& large, int count, uint64_t bytesPerPhone,
                     SleepTotal& sleeps, StationRun& run) {
  StandInRoot root;
  FakeSysfs sysfs;
  PlugMtkPhones(root, sysfs, large.layout, count);
  ConfigTaskSession session(GlobalConfig);
  RowModel list;
  RecordingPrompter prompter;
  EndClock ends(count);
  DeviceManager manager(DeviceManagerServices{list, session, prompter, ends,
                                              MtkDeviceEngineFactory(env.description.get(), StandInLibrary())});
  for (const DeviceRecord& device : DeviceDetectorMtk(sysfs.Paths()).EnumPresentDevices()) manager.AddDevice(device);
  const double sleptBefore = sleeps.Seconds(), phonesBefore = root.OwnCpuSecondsNow();
  const double cpuBefore = ProcessCpuSeconds(), busyBefore = MachineBusySeconds();
  GlobalTimeSplit().Reset();
  const auto start = std::chrono::steady_clock::now();
  manager.Start();
  ends.WaitEnded();
  const auto end = std::chrono::steady_clock::now();
  const double phonesCpu = root.OwnCpuSecondsNow() - phonesBefore;
  run.toolCpu += ProcessCpuSeconds() - cpuBefore - phonesCpu;
  run.phonesCpu += phonesCpu;
  run.machineBusy += MachineBusySeconds() - busyBefore;
  run.wall += SecondsBetween(start, end);
  run.decode += GlobalTimeSplit().decodeUs / 1e6 / count;
  const double fixed = (sleeps.Seconds() - sleptBefore) / count;  // every sleep of the tool, each row its share
  run.fixedWaits += fixed;
  for (const auto& rowEnd : ends.Ends())
    run.ratios.push_back(SecondsBetween(start, rowEnd) / (MtkLinkSeconds(bytesPerPhone) + fixed));
  for (int32_t row = 0; row < count; ++row) run.verified = run.verified && list.Row(row).colourClass == ROW_COLOUR_SUCCESS;
  manager.Stop();
  ends.WaitStopped();
  for (int port : {3, 3 + count - 1}) run.verified = run.verified && MtkPhoneHoldsImages(root, port, bytesPerPhone);
}

// N stand-in links carrying a phone's bytes each at once (written and read back, as a row's
// images go), with nothing of the tool's sessions on them: each link's rate against the
// nominal one.
Spread MtkLinksAloneOfRate(int links, uint64_t bytesPerPhone) {
  constexpr uint64_t kSpan = 64 * kMiB;  // the bytes cycle through it: the storage stays small
  StandInRoot root;
  MtkFirmware layout;
  layout.partitions = {{"raw", "NONE", 2, 0, kSpan}};
  for (int i = 0; i < links; ++i)
    root.AddPhone(3 + i, layout.PartitionXml(), {.settings = {"throttle_bytes_per_second=" + std::to_string(kLinkBytesPerSecond)}});
  const FlashToolLibrary& library = StandInLibrary();
  library.flashtool_startup(0);
  std::vector<double> rates(links, 0);
  std::vector<std::thread> transfers;
  for (int i = 0; i < links; ++i) {
    transfers.emplace_back([&, i] {
      const auto start = std::chrono::steady_clock::now();
      if (PumpStandInLink(3 + i, bytesPerPhone, kSpan))
        rates[i] = MtkLinkSeconds(bytesPerPhone) / SecondsBetween(start, std::chrono::steady_clock::now());
    });
  }
  for (std::thread& transfer : transfers) transfer.join();
  library.flashtool_cleanup();
  return SpreadOf(rates);
}

void BM_StationOfMtkPhones(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const uint64_t bytesPerPhone = static_cast<uint64_t>(state.range(1)) * kMiB;
  const auto kind = static_cast<LargePackageKind>(state.range(2));
  state.SetLabel(std::string("mediatek ") + LargePackageKindName(kind));
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  MtkSessionEnvironment env;  // restores the timing and configuration when it goes
  const LargeMtkPackage large = LargeMediaTekPackage(bytesPerPhone, kind);
  if (large.path.empty() || !env.LoadPackage(large.path)) return state.SkipWithError("package not written (mke2fs?)");
  env.PublishSelections();
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  GlobalTiming() = Timing();  // the tool's real waits
  SleepTotal sleeps;
  GlobalTiming().sleep = [&sleeps](std::chrono::milliseconds ms) { sleeps.Sleep(ms); };
  StationRun run;
  for (auto _ : state) FlashMtkStation(env, large, count, bytesPerPhone, sleeps, run);
  GlobalTiming().sleep = nullptr;
  if (!run.verified) return state.SkipWithError("a row failed or a phone does not hold the images");
  ReportStation(state, run, double(bytesPerPhone) / kMiB * count * double(state.iterations()));
  state.counters["link_s"] = MtkLinkSeconds(bytesPerPhone);
  // A row decodes each image into a file of its own before the phone takes it: time off its link.
  state.counters["decode_s_per_row"] = run.decode / double(state.iterations());
  Report(state, "links_alone_of_rate", MtkLinksAloneOfRate(count, bytesPerPhone));
}
// Arguments: phones, MiB of images per phone, package kind (0 stored, 1 LZMA2).
BENCHMARK(BM_StationOfMtkPhones)
    ->ArgNames({"phones", "MiB_each", "kind"})
    ->ArgsProduct({{1, 8, 12, 16}, {512}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
