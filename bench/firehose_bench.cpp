// Firehose program and read throughput against the simulated phone on a pseudo-terminal,
// from a loose image and from the package, beside the raw throughput of a pseudo-terminal
// pair measured in the same run, and the process's peak memory after each transfer
// (it must not grow with the image size).
// Package chunks are stored plain inside their cipher here so that writing a 1 GiB
// package stays quick; every chunk is still deciphered on the way out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <vector>
#include <thread>

#include "core/records/partition_records.h"
#include "core/base/whole_file.h"
#include "package/rawprogram_config.h"
#include "support/external_tool.h"
#include "support/firehose_sim_phone.h"
#include "support/package_writer.h"
#include "support/peak_memory.h"
#include "support/raw_pty_rate.h"
#include "support/temp_dir.h"

namespace {
constexpr uint64_t kSectorSize = 4096;
constexpr uint64_t kMiB = 1024 * 1024;

// How far the resident size rose above where it stood at the reset: what the transfer
// itself needed, whatever the set-up left allocated.
struct PeakRss {
  double base = 0;
  void Reset() {
    ResetPeakResident();
    base = ResidentMiB();
  }
  double GrowthMiB() const { return PeakResidentMiB() - base; }
};

// Writes `size` bytes of varied content in 1 MiB steps (the file never sits in memory).
void WriteImage(const std::filesystem::path& path, uint64_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::vector<uint8_t> block(kMiB);
  for (uint64_t done = 0; done < size; done += block.size()) {
    for (size_t i = 0; i < block.size(); i += 64) block[i] = static_cast<uint8_t>(done / kMiB + i);
    std::fwrite(block.data(), 1, std::min<uint64_t>(block.size(), size - done), file);
  }
  std::fclose(file);
}

// A folder in memory (/dev/shm) where there is one: the phone's storage and the images
// then cost no disk writeback, which would measure the disk rather than the link.
class MemoryDir {
 public:
  MemoryDir() {
    const std::filesystem::path shm = "/dev/shm";
    std::error_code error;
    if (std::filesystem::is_directory(shm, error)) {
      path_ = shm / ("firehose_bench_" + std::to_string(::getpid()));
      std::filesystem::create_directories(path_, error);
    }
    if (path_.empty() || error) path_ = fallback_.Path();
  }
  ~MemoryDir() {
    std::error_code error;
    if (path_ != fallback_.Path()) std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  TempDir fallback_;
  std::filesystem::path path_;
};

struct Setup {
  MemoryDir dir;
  ShortFirehoseWaits waits;
  FirehoseSimConfig Config(uint64_t sectors) const {
    FirehoseSimConfig config;
    config.luns = {{(dir.Path() / "lun0").string(), static_cast<uint32_t>(kSectorSize), sectors}};
    config.projectCode = "ZV2401";
    return config;
  }
  // What a session gives the client for its run: the project and the read-back folder.
  void Use(FirehoseClient& client) const {
    client.projectCode = "ZV2401";
    client.readBackDir = (dir.Path() / "ReadBackFiles").string();
  }
};

ProgramNodeStruct Node(uint64_t size, const std::string& file, const std::string& fullPath) {
  ProgramNodeStruct node;
  node.label = "system";
  node.SECTOR_SIZE_IN_BYTES = std::to_string(kSectorSize);
  node.num_partition_sectors = std::to_string(size / kSectorSize);
  node.physical_partition_number = "0";
  node.start_sector = "0";
  node.filename = file;
  node.FullFilePath = fullPath;
  return node;
}

// Each iteration a fresh simulated phone: `prepare` readies the host side, then the phone
// is brought up and `transfer` moves `size` bytes; reports the bytes per second and how far
// the resident peak rose.
template <typename Transfer, typename Prepare>
void TimeTransfers(benchmark::State& state, const Setup& setup, uint64_t size, const char* failure,
                   Transfer transfer, Prepare prepare) {
  PeakRss peak;
  peak.Reset();
  for (auto _ : state) {
    FirehoseSimPhone phone(setup.Config(size / kSectorSize));
    setup.Use(phone.client);
    if (!prepare(phone) || phone.BringUp() != FH_SUCCESS || !transfer(phone)) state.SkipWithError(failure);
  }
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
  state.counters["peak_rss_growth_MiB"] = peak.GrowthMiB();
}

template <typename Transfer>
void TimeTransfers(benchmark::State& state, const Setup& setup, uint64_t size, const char* failure,
                   Transfer transfer) {
  TimeTransfers(state, setup, size, failure, transfer, [](FirehoseSimPhone&) { return true; });
}

// Slave to master, as the host sends: one writer, one reader, 1 MiB writes.
void BM_RawPtyThroughput(benchmark::State& state) {
  const uint64_t size = static_cast<uint64_t>(state.range(0)) * kMiB;
  double rate = 0;
  for (auto _ : state) rate = RawPtyMiBPerSecond(size);
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
  state.counters["MiB_per_s"] = rate;
}

void BM_ProgramLooseFile(benchmark::State& state) {
  const uint64_t size = static_cast<uint64_t>(state.range(0)) * kMiB;
  Setup setup;
  const auto image = setup.dir.Path() / "system.img";
  WriteImage(image, size);
  ProgramNodeStruct node = Node(size, "system.img", image.string());
  TimeTransfers(state, setup, size, "program failed",
                [&](FirehoseSimPhone& phone) { return phone.client.SendProgramCommand(&node) == FH_SUCCESS; });
}

void BM_ProgramFromPackage(benchmark::State& state) {
  const uint64_t size = static_cast<uint64_t>(state.range(0)) * kMiB;
  Setup setup;
  std::filesystem::create_directories(setup.dir.Path() / "src");
  WriteImage(setup.dir.Path() / "src" / "system.img", size);
  PackageManifest manifest;
  manifest.files = {{"system.img", ChunkKind::kCopy, 0, false, ""}};
  const auto package = setup.dir.Path() / "fw.zvpi";
  if (!WritePackage(setup.dir.Path() / "src", manifest, package)) {
    state.SkipWithError("package not written");
    return;
  }
  std::filesystem::remove(setup.dir.Path() / "src" / "system.img");
  ProgramNodeStruct node = Node(size, "system.img", "system.img");
  TimeTransfers(
      state, setup, size, "program failed",
      [&](FirehoseSimPhone& phone) { return phone.client.SendProgramCommand(&node) == FH_SUCCESS; },
      [&](FirehoseSimPhone& phone) {
        phone.client.packaged = true;
        phone.client.packagePath = package.string();
        return phone.client.OpenPackage(package.string());
      });
}

void BM_ReadToFile(benchmark::State& state) {
  const uint64_t size = static_cast<uint64_t>(state.range(0)) * kMiB;
  Setup setup;
  WriteImage(setup.dir.Path() / "lun0", size);
  ProgramNodeStruct node = Node(size, "", "");
  TimeTransfers(state, setup, size, "read failed",
                [&](FirehoseSimPhone& phone) { return phone.client.SendReadCommand(&node, "bench") == FH_SUCCESS; });
}
// What committing a read-back file costs beside the read itself: the bytes written through
// the whole-file writer as a read-back writes them (one call per 1 MiB piece, untimed),
// then the timed commit, whose flush to the disk is the one fsync of the file and the one of
// its folder.
void BM_ReadBackCommit(benchmark::State& state) {
  const uint64_t size = static_cast<uint64_t>(state.range(0)) * kMiB;
  TempDir dir;
  const std::vector<uint8_t> piece(kMiB, 0x5A);
  double commitMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WholeFileWriter file((dir.Path() / "ReadBack_bench.bin").string());
    bool written = file.Create();
    for (uint64_t done = 0; written && done < size; done += kMiB) written = file.Write(piece.data(), piece.size());
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    if (!written || !file.Commit()) state.SkipWithError("commit failed");
    commitMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  }
  state.counters["commit_ms"] = commitMs;
}
}  // namespace

// Repeated, so that the comparison is with the pair's best rather than a disturbed run.
BENCHMARK(BM_RawPtyThroughput)->Arg(1024)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramLooseFile)->Arg(256)->Arg(1024)->Iterations(1)->Repetitions(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramFromPackage)->Arg(256)->Arg(1024)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBackCommit)->Arg(256)->Arg(1024)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadToFile)->Arg(256)->Arg(1024)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
