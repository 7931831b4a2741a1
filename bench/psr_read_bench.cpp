// PsrRead throughput and peak memory on a large packaged file (FT_BENCH_MIB, default 256
// MiB) for copy, LZMA and LZMA2 chunks, beside a baseline that deciphers and decompresses
// the same content stored as one block. The file is an ext4 image of real files of this
// machine, so that it expands at a real partition's rate. The inputs are built once into a
// cache folder (FT_BENCH_DIR, default /tmp/ft_psr_bench_ext4) by a child process, so that
// building them does not count in this process's peak memory. "extra_peak_MiB" is the rise of the resident
// peak during the timed loop; "process_cpu_s" the CPU time of all the process's threads.
//
// BM_SharedPieces reads the same file in order through SharedFilePieces with the station's
// decoder pool (a thread per core) working ahead: the rate one reader sees when other cores
// decode for it, by wall time. PsrRead itself decodes on the calling thread alone.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "package/decoded_piece_cache.h"
#include "package/package_image_reader.h"
#include "package/rawprogram_config.h"
#include "package/shared_file_pieces.h"
#include "package/zv_encode.h"
#include "support/external_tool.h"
#include "support/package_harness.h"
#include "support/package_writer.h"
#include "support/peak_memory.h"
#include "support/real_file_system.h"

namespace {

namespace fs = std::filesystem;

struct KindInfo {
  const char* name;
  ChunkKind chunk;
  int32_t compression;  // of the baseline block
};
const KindInfo kKinds[] = {{"copy", ChunkKind::kCopy, kCompressionNone},
                           {"lzma", ChunkKind::kLzma, kCompressionLzma},
                           {"lzma2", ChunkKind::kLzma2, kCompressionLzma2}};

uint64_t ContentBytes() {
  const char* mib = std::getenv("FT_BENCH_MIB");
  return (mib ? std::strtoull(mib, nullptr, 10) : 256) << 20;
}

fs::path CacheDir() {
  const char* dir = std::getenv("FT_BENCH_DIR");
  return fs::path(dir ? dir : "/tmp/ft_psr_bench_ext4") / std::to_string(ContentBytes() >> 20);
}

const uint8_t kBaselineKey[48] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                  33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48};

// One block: AES-256-CBC over an inner header and the whole content compressed at once.
void WriteBaseline(const std::string& content, int32_t compression, const fs::path& out) {
  ZVEncodeHeader inner{};
  inner.EncodeType = kEncodeCompress;
  inner.CompressionType = compression;
  std::vector<uint8_t> block(sizeof inner + content.size() + content.size() / 8 + 65536);
  uint64_t size = block.size() - sizeof inner;
  const uint64_t length = content.size();
  ZVEncodeBuffer(block.data() + sizeof inner, &size, reinterpret_cast<const uint8_t*>(content.data()), &length, &inner);
  std::memcpy(block.data(), &inner, sizeof inner);
  block.resize(sizeof inner + size);
  ZVEncodeHeader outer{};
  outer.EncodeType = kEncodeEncrypt;
  outer.EncryptionType = kEncryptionAes256Cbc;
  std::memcpy(outer.Params, kBaselineKey, sizeof kBaselineKey);
  std::vector<uint8_t> cipher(sizeof outer + block.size() + 32);
  uint64_t cipherSize = cipher.size() - sizeof outer;
  const uint64_t blockSize = block.size();
  ZVEncodeBuffer(cipher.data() + sizeof outer, &cipherSize, block.data(), &blockSize, &outer);
  std::memcpy(cipher.data(), &outer, sizeof outer);
  cipher.resize(sizeof outer + cipherSize);
  WriteFileBytes(out, cipher);
}

void BuildInputs() {
  const fs::path dir = CacheDir();
  if (fs::exists(dir / "done")) return;
  const pid_t pid = fork();
  if (pid == 0) {
    ScopedConsoleCapture quiet;
    fs::create_directories(dir / "source");
    const uint64_t mib = ContentBytes() >> 20;
    if (!MakeExt4OfRealFiles(dir / "source" / "image.bin", mib, mib * 3 / 4, 1)) _exit(1);
    const std::vector<uint8_t> bytes = ReadFileBytes(dir / "source" / "image.bin");
    const std::string content(bytes.begin(), bytes.end());
    for (const KindInfo& kind : kKinds) {
      PackageManifest manifest;
      manifest.files = {{"image.bin", kind.chunk, 0}};
      WritePackage(dir / "source", manifest, dir / (std::string(kind.name) + ".zvpi"));
      WriteBaseline(content, kind.compression, dir / (std::string(kind.name) + ".block"));
    }
    std::ofstream(dir / "done") << "ok";
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

// Large buffers go back to the system when freed, so that each run's peak is its own.
const bool kFixedMmapThreshold = [] {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  return true;
}();

// Starts a fresh resident peak and returns the resident size at this point.
double ResetPeak() {
  ResetPeakResident();
  return ResidentMiB();
}

void ReportPeak(benchmark::State& state, double startMiB) {
  state.counters["extra_peak_MiB"] = PeakResidentMiB() - startMiB;
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Where a timed loop started: the resident size and the process's CPU time.
struct LoopStart {
  double residentMiB = ResetPeak();
  double cpuSeconds = ProcessCpuSeconds();
};

void ReportLoop(benchmark::State& state, const LoopStart& start, uint64_t bytes) {
  ReportPeak(state, start.residentMiB);
  state.counters["process_cpu_s"] = ProcessCpuSeconds() - start.cpuSeconds;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The kind's package, opened.
struct OpenedPackage {
  RawProgramConfig model;
  PackageImageReader reader;
  bool opened = false;
  explicit OpenedPackage(const KindInfo& kind) {
    reader.SourceFileName = (CacheDir() / (std::string(kind.name) + ".zvpi")).string();
    reader.RawProgram = &model;
    ScopedConsoleCapture quiet;
    opened = reader.PrepareExtractImages();
  }
};

void BM_PsrRead(benchmark::State& state) {
  const KindInfo& kind = kKinds[state.range(0)];
  state.SetLabel(kind.name);
  QuietRunLog();
  BuildInputs();
  OpenedPackage package(kind);
  if (!package.opened) return state.SkipWithError("cannot open the package");
  std::vector<uint8_t> buffer(1 << 20);  // a transfer buffer, as the Firehose engine reads
  uint64_t total = 0;
  const LoopStart start;
  for (auto _ : state) {
    PackageFileReader& files = package.reader.FileReader();
    files.PsrOpen("image.bin");
    for (;;) {
      uint64_t size = buffer.size();
      if (!files.PsrRead(buffer.data(), &size)) return state.SkipWithError("read failed");
      if (size == 0) break;
      total += size;
    }
    files.PsrClose();
  }
  ReportLoop(state, start, total);
}

void BM_SharedPieces(benchmark::State& state) {
  const KindInfo& kind = kKinds[state.range(0)];
  const DecodedPieceCache::Limits limits = DecodedPieceCache::StationLimits();
  state.SetLabel(std::string(kind.name) + ", pool of " + std::to_string(limits.threads) + " threads reading ahead");
  QuietRunLog();
  BuildInputs();
  OpenedPackage package(kind);
  if (!package.opened) return state.SkipWithError("cannot open the package");
  DecodedPieceCache cache(limits);  // its pieces go when the reader leaves: each pass decodes anew
  uint64_t total = 0;
  const LoopStart start;
  for (auto _ : state) {
    PackageFileReader& files = package.reader.FileReader();
    files.PsrOpen("image.bin");
    {
      SharedFilePieces pieces(&cache, &files, ContentBytes(), kSharedPieceBytes);
      for (;;) {
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        if (!pieces.Next(&data, &size)) return state.SkipWithError("read failed");
        if (size == 0) break;
        benchmark::DoNotOptimize(data);
        total += size;
      }
    }
    files.PsrClose();
  }
  ReportLoop(state, start, total);
  state.counters["cache_peak_MiB"] = static_cast<double>(cache.PeakHeldBytes()) / (1 << 20);
}

void BM_OneBlockBaseline(benchmark::State& state) {
  const KindInfo& kind = kKinds[state.range(0)];
  state.SetLabel(kind.name);
  BuildInputs();
  const fs::path path = CacheDir() / (std::string(kind.name) + ".block");
  uint64_t total = 0;
  const double start = ResetPeak();
  for (auto _ : state) {
    const std::vector<uint8_t> file = ReadFileBytes(path);
    ZVEncodeHeader outer;
    std::memcpy(&outer, file.data(), sizeof outer);
    std::memcpy(outer.Params, kBaselineKey, sizeof kBaselineKey);
    std::vector<uint8_t> block(file.size());
    uint64_t blockSize = block.size();
    const uint64_t cipherSize = file.size() - sizeof outer;
    if (!ZVDecodeBuffer(block.data(), &blockSize, file.data() + sizeof outer, &cipherSize, &outer)) {
      return state.SkipWithError("decipher failed");
    }
    ZVEncodeHeader inner;
    std::memcpy(&inner, block.data(), sizeof inner);
    std::vector<uint8_t> plain(inner.OriginalSize);
    uint64_t plainSize = plain.size();
    const uint64_t payloadSize = blockSize - sizeof inner;
    if (!ZVDecodeBuffer(plain.data(), &plainSize, block.data() + sizeof inner, &payloadSize, &inner)) {
      return state.SkipWithError("decompress failed");
    }
    total += plainSize;
    benchmark::DoNotOptimize(plain.data());
  }
  ReportPeak(state, start);
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

}  // namespace

BENCHMARK(BM_PsrRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SharedPieces)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_OneBlockBaseline)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);
