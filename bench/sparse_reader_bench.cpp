// Expansion speed of sparse images from a loose file and from a package image (the
// packaged reader deciphers, loads 4096 bytes at a time and hashes every byte), and the
// memory that expanding an 8 GiB ext4 file system costs, as a partition writer would: raw
// pieces as they come, fill pieces written out of one buffer of the piece size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "package/package_image_reader.h"
#include "package/rawprogram_config.h"
#include "package/sparse_reader.h"
#include "package/sparse_reader_zvpi.h"
#include "support/external_tool.h"
#include "support/package_harness.h"
#include "support/package_writer.h"
#include "support/packaged_file.h"
#include "support/peak_memory.h"
#include "support/sparse_image_builder.h"
#include "support/temp_dir.h"

namespace {

// 32 MiB of raw chunks of 1 MiB between fills and don't-care runs.
std::vector<uint8_t> MakeImage() {
  std::mt19937 rng(1);
  SparseImageBuilder builder;
  for (int i = 0; i < 32; ++i) {
    std::vector<uint8_t> raw(1 << 20);
    for (auto& b : raw) b = static_cast<uint8_t>(rng());
    builder.Raw(raw).Fill(64, 0).DontCare(16);
  }
  return builder.Bytes();
}

uint64_t Expand(SparseReader& reader) {
  uint64_t bytes = 0;
  std::vector<uint8_t> chunk;
  while (reader.HasMoreChunks() && reader.ReadNextChunk(chunk) == kSparseOk) bytes += chunk.size();
  return bytes;
}

void BM_LooseFile(benchmark::State& state) {
  TempDir dir;
  const auto image = MakeImage();
  WriteFileBytes(dir.Path() / "x.simg", image);
  for (auto _ : state) {
    SparseReader reader;
    reader.SetSourceFile(dir.Path().string(), "x.simg");
    benchmark::DoNotOptimize(Expand(reader));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_LooseFile)->Unit(benchmark::kMillisecond);

void BM_PackagedFile(benchmark::State& state) {
  QuietRunLog();
  const auto image = MakeImage();
  PackageManifest manifest;
  manifest.files = {{"x.simg", ChunkKind::kCopy, 0, true}};
  auto written = WriteTestPackage(manifest, {{"x.simg", std::string(image.begin(), image.end())}});
  for (auto _ : state) {
    RawProgramConfig model;
    PackageImageReader package;
    package.SourceFileName = written->path.string();
    package.RawProgram = &model;
    package.PrepareExtractImages();
    SparseReaderZvpi reader;
    reader.SetSourceFile(&package, "x.simg");
    benchmark::DoNotOptimize(Expand(reader));
    if (reader.CheckSha256Final() != kSparseOk) state.SkipWithError("digest");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_PackagedFile)->Unit(benchmark::kMillisecond);

// An 8 GiB ext4 file system made by mke2fs from a folder of a few files and turned sparse by
// img2simg: long zero and fill runs around the file system's metadata and data.
const std::filesystem::path& Ext4Image8GiB() {
  static TempDir dir;
  static const std::filesystem::path sparse = [] {
    std::filesystem::create_directories(dir.Path() / "source" / "etc");
    std::mt19937 rng(3);
    std::vector<uint8_t> random(3 << 20);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    WriteFileBytes(dir.Path() / "source" / "random.bin", random);
    WriteFileBytes(dir.Path() / "source" / "etc" / "zeros.bin", std::vector<uint8_t>(1 << 20, 0));
    const auto raw = (dir.Path() / "ext4.img").string();
    const auto out = dir.Path() / "ext4.simg";
    if (RunExternalTool({"mke2fs", "-q", "-F", "-t", "ext4", "-d", (dir.Path() / "source").string(), raw, "8G"}) != 0 ||
        RunExternalTool({"img2simg", raw, out.string()}) != 0) {
      return std::filesystem::path();
    }
    std::filesystem::remove(raw);
    return out;
  }();
  return sparse;
}

// Expands like a partition writer and returns the bytes of the image written.
uint64_t WriteOut(SparseReader& reader) {
  std::vector<uint8_t> raw;
  std::vector<uint8_t> fill;
  uint64_t written = 0;
  while (reader.HasMoreChunks() && reader.ReadNextChunk(raw) == kSparseOk) {
    if (reader.ChunkType() == kChunkTypeFill) {
      fill.resize(reader.PieceLength());
      RepeatFillValue(fill.data(), fill.size(), reader.FillValue());
      benchmark::DoNotOptimize(fill.data());
    }
    if (reader.ChunkType() == kChunkTypeRaw || reader.ChunkType() == kChunkTypeFill) written += reader.PieceLength();
  }
  return written;
}

void ReportMemory(benchmark::State& state, double before, uint64_t written) {
  state.counters["peak_MiB"] = PeakResidentMiB();
  state.counters["peak_above_start_MiB"] = PeakResidentMiB() - before;
  state.counters["image_GiB"] = static_cast<double>(written) / (1ull << 30);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(written));
}

void BM_Ext4Image8GiB_LooseFile(benchmark::State& state) {
  const auto& image = Ext4Image8GiB();
  if (image.empty()) return state.SkipWithError("mke2fs or img2simg failed");
  uint64_t written = 0;
  ResetPeakResident();
  const double before = ResidentMiB();
  for (auto _ : state) {
    SparseReader reader;
    reader.SetSourceFile(image.parent_path().string(), image.filename().string());
    written = WriteOut(reader);
  }
  ReportMemory(state, before, written);
}
BENCHMARK(BM_Ext4Image8GiB_LooseFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Ext4Image8GiB_Packaged(benchmark::State& state) {
  QuietRunLog();
  const auto& image = Ext4Image8GiB();
  if (image.empty()) return state.SkipWithError("mke2fs or img2simg failed");
  const auto bytes = ReadFileBytes(image);
  PackagedFile package("ext4.simg", std::string(bytes.begin(), bytes.end()), ChunkKind::kLzma2);
  if (!package.Opened()) return state.SkipWithError("package");
  uint64_t written = 0;
  ResetPeakResident();
  const double before = ResidentMiB();
  for (auto _ : state) {
    SparseReaderZvpi reader;
    reader.SetSourceFile(&package.reader, "ext4.simg");
    written = WriteOut(reader);
    if (reader.CheckSha256Final() != kSparseOk) state.SkipWithError("digest");
  }
  ReportMemory(state, before, written);
}
BENCHMARK(BM_Ext4Image8GiB_Packaged)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
