// A whole Flash session from a package of 40 partitions and 2 GiB of images against the
// simulated phone: Sahara upload, Firehose bring-up, every program, the patches and the
// power command. The run's time is split into the fixed waits (every sleep the session
// takes), the data transfer (from the first program to the patches) and the rest (the
// protocol's exchanges); and again into the fixed waits, waiting for answers, writing,
// the port waiting for decoded pieces and the rest. The process's peak memory growth is
// reported beside them.
// The first argument 1 runs with the tool's real waits, 0 with the waits the tests use;
// the second packages the images (ext4 file systems of real files) as stored chunks (0),
// LZMA2 (1) or LZMA chunks (2), whose decoding runs beside the transfer; the third limits
// the simulated phone's link to that many MB/s (0: none), and the run is then reported
// against the time what the tool sends takes on such a link (at the limited link's rate
// measured in the same run, and at the nominal rate) plus the fixed waits (the sleeps and
// the grace after each whole answer). The raw pseudo-terminal rate is measured in the same
// run, next to the transfer's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include <unistd.h>

#include "core/base/time_split.h"
#include "core/base/timing.h"
#include "qualcomm/qcom_device_flasher.h"
#include "support/package_writer.h"
#include "support/global_log_capture.h"
#include "support/peak_memory.h"
#include <iostream>
#include "support/qcom_session_fixture.h"
#include "support/raw_pty_rate.h"
#include "support/real_file_system.h"
#include "support/temp_dir.h"

namespace {
constexpr int kPartitions = 40;
constexpr uint64_t kSectorsEach = 13107;  // 40 x 51.2 MiB = 2 GiB
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kLimitedSample = 256 * kMiB;  // the limited link's rate is measured on this much

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The images: four ext4 file systems of real files, each the size of a partition, cut into
// the 40 partitions' files in turn, and packaged as chunks of `kind`.
std::filesystem::path WriteFirmware(const std::filesystem::path& folder, ChunkKind kind) {
  const auto source = folder / "images";
  std::filesystem::create_directories(source);
  const uint64_t size = kSectorsEach * kSimSectorSize;
  for (int i = 0; i < 4; ++i) {
    const auto made = folder / ("fs" + std::to_string(i) + ".img");
    if (!MakeExt4OfRealFiles(made, size / kMiB, size / kMiB * 3 / 4, static_cast<uint32_t>(i + 10))) return {};
    std::filesystem::resize_file(made, size);
  }
  PackageManifest manifest;
  std::string programs;
  for (int i = 0; i < kPartitions; ++i) {
    const std::string name = "part" + std::to_string(i) + ".img";
    std::filesystem::copy_file(folder / ("fs" + std::to_string(i % 4) + ".img"), source / name);
    manifest.files.push_back({name, kind, 0, false, ""});
    programs += "<program SECTOR_SIZE_IN_BYTES=\"4096\" filename=\"" + name + "\" label=\"part" + std::to_string(i) +
                "\" num_partition_sectors=\"" + std::to_string(kSectorsEach) +
                "\" physical_partition_number=\"0\" start_sector=\"" + std::to_string(8 + i * kSectorsEach) + "\"/>\n";
  }
  manifest.rawProgramXml = "<data>\n" + programs + "</data>";
  const auto package = folder / "firmware.zvpi";
  if (!WritePackage(source, manifest, package)) return {};
  std::filesystem::remove_all(source);
  // A technician's package has long been on disk when a Flash starts: its pages are
  // written out now, so that the kernel's write-back of them does not throttle the
  // simulated phone's storage during the run.
  ::sync();
  return package;
}

void BM_FlashPackageSession(benchmark::State& state) {
  const bool realWaits = state.range(0) != 0;
  const ChunkKind kinds[] = {ChunkKind::kCopy, ChunkKind::kLzma2, ChunkKind::kLzma};
  const ChunkKind kind = kinds[state.range(1)];
  const uint64_t linkBytesPerSecond = static_cast<uint64_t>(state.range(2)) * 1000 * 1000;
  GlobalLogCapture dbg;
  QcomSessionEnvironment env;
  // One package per kind for the whole process: packaging 2 GiB takes longer than a run.
  static TempDir packages;
  static std::map<ChunkKind, std::filesystem::path> written;
  const auto folder = packages.Path() / std::to_string(static_cast<int>(kind));
  std::filesystem::create_directories(folder);
  if (!written.count(kind)) written[kind] = WriteFirmware(folder, kind);
  const auto package = written[kind];
  if (package.empty() || !env.LoadPackage(package)) {
    state.SkipWithError("package not written");
    return;
  }
  double waited = 0;
  if (realWaits) GlobalTiming() = Timing();
  // Every sleep of the session, timed as it happens.
  auto sleep = realWaits ? [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); } : GlobalTiming().sleep;
  GlobalTiming().sleep = [&waited, sleep](std::chrono::milliseconds ms) {
    const auto start = std::chrono::steady_clock::now();
    sleep(ms);
    waited += SecondsSince(start);
  };
  double total = 0, transfer = 0, peak = 0, rawBefore = 0, limitedBefore = 0, otherLinkBytes = 0, phoneFinish = 0;
  for (auto _ : state) {
    SimulatedQcomPhone phone(env.dir.Path(), "bench", "ttyUSB0", [&](FirehoseSimConfig& f, QcomPhoneSimConfig& p) {
      p.linkBytesPerSecond = linkBytesPerSecond;
      f.luns.resize(1);
      f.luns[0].sectorCount = 8 + kPartitions * kSectorsEach + 64;
    });
    RowRecorder row;
    std::chrono::steady_clock::time_point programStart, programEnd;
    row.onEvent = [&](const RowEvent& event) {
      if (event.text.rfind("Flashing part", 0) == 0 && programStart.time_since_epoch().count() == 0)
        programStart = std::chrono::steady_clock::now();
      if (event.text.rfind("Flashing Patch", 0) == 0) programEnd = std::chrono::steady_clock::now();
    };
    QcomDeviceFlasher flasher(0, &row);
    rawBefore = RawPtyMiBPerSecond(512 * kMiB);
    if (linkBytesPerSecond > 0) limitedBefore = LimitedLinkMiBPerSecond(kLimitedSample, linkBytesPerSecond);
    waited = 0;
    GlobalTimeSplit().Reset();
    ResetPeakResident();
    const double base = PeakResidentMiB();
    const auto start = std::chrono::steady_clock::now();
    if (!flasher.PrepareRun(phone.Device(), MakeRunPlan(GlobalConfig), SharedOf(GlobalConfig)) || flasher.StartFlashQcomDevice() != QCOM_SUCCESS) {
      std::cout << dbg.StopAndRead();
      state.SkipWithError(("flash failed: " + row.LastText()).c_str());
      return;
    }
    total = SecondsSince(start);
    transfer = std::chrono::duration<double>(programEnd - programStart).count();
    peak = PeakResidentMiB() - base;
    phone.WaitForPowerMode();  // the phone has read the run's last command
    // What else the tool sent over the same link: the programmer and every command.
    const FirehoseSimRecord record = phone.Record();
    otherLinkBytes = static_cast<double>(phone.SaharaReport().receivedProgrammer.size());
    for (const std::string& command : record.commands) otherLinkBytes += static_cast<double>(command.size());
    phoneFinish = static_cast<double>(record.programFinishNs) / 1e9;
  }
  const double bytes = static_cast<double>(kPartitions * kSectorsEach * kSimSectorSize);
  state.counters["total_s"] = total;
  state.counters["sleeps_s"] = waited;
  state.counters["transfer_s"] = transfer;
  state.counters["protocol_rest_s"] = total - waited - transfer;
  const TimeSplit& split = GlobalTimeSplit();
  const double grace = split.graceUs / 1e6;
  const double answers = split.answerWaitUs / 1e6, writing = split.writeUs / 1e6, decoding = split.decodeWaitUs / 1e6;
  state.counters["answers_s"] = answers;
  // Of the answers' wait, the simulated phone's own: its storage taking a program's last
  // blocks before it answers.
  state.counters["phone_finish_s"] = phoneFinish;
  state.counters["writing_s"] = writing;
  state.counters["decode_wait_s"] = decoding;
  state.counters["other_s"] = total - waited - answers - writing - decoding;
  state.counters["transfer_MiB_per_s"] = bytes / kMiB / transfer;
  state.counters["peak_rss_growth_MiB"] = peak;
  // The link's raw rate drifts on a shared machine: measured just before and just after
  // the run, and the transfer compared with their mean.
  const double rawAfter = RawPtyMiBPerSecond(512 * kMiB);
  const double raw = (rawBefore + rawAfter) / 2;
  state.counters["raw_pty_before_MiB_per_s"] = rawBefore;
  state.counters["raw_pty_after_MiB_per_s"] = rawAfter;
  state.counters["raw_pty_MiB_per_s"] = raw;
  state.counters["transfer_of_raw"] = bytes / kMiB / transfer / raw;
  // Over a limited link: the whole run against the time on the link of everything the
  // tool sends (the images, the programmer and the commands) plus the fixed waits: every
  // sleep, and the grace the tool keeps after each whole answer for a late NAK (the rule
  // is silence after an answer; the grace is what the tool keeps of it). The link's time
  // is taken at the simulated link's rate as measured in the same run, before and after,
  // with nothing else on it (its pacing on this machine loses a little of the nominal
  // rate), and at the nominal rate. What is left besides the phone's own time to answer
  // is reported too.
  state.counters["other_link_MiB"] = otherLinkBytes / kMiB;
  if (linkBytesPerSecond > 0) {
    const double linkMiB = (bytes + otherLinkBytes) / kMiB;
    const double nominal = linkMiB * kMiB / static_cast<double>(linkBytesPerSecond);
    const double measured = linkMiB / ((limitedBefore + LimitedLinkMiBPerSecond(kLimitedSample, linkBytesPerSecond)) / 2);
    const double fixed = waited + grace;
    state.counters["grace_s"] = grace;
    state.counters["fixed_waits_s"] = fixed;
    state.counters["link_limited_s"] = measured;
    state.counters["link_nominal_s"] = nominal;
    state.counters["total_of_link_and_waits"] = total / (measured + fixed);
    state.counters["total_of_nominal_link_and_waits"] = total / (nominal + fixed);
    state.counters["tool_beyond_link_waits_phone_s"] = total - measured - fixed - phoneFinish;
  }
}
}  // namespace

// Arguments: real waits, chunks (0 stored, 1 LZMA2, 2 LZMA), the link's rate in MB/s (0:
// the pseudo-terminal's own; 40: about what a USB 2.0 link carries).
BENCHMARK(BM_FlashPackageSession)
    ->ArgNames({"real_waits", "kind", "link_MBps"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({0, 2, 0})
    ->Args({1, 1, 40})
    ->Args({1, 2, 40})
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
