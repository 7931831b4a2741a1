// Expansion speed of sparse images from a loose file and from a package image (the
// packaged reader deciphers, loads 4096 bytes at a time and hashes every byte).
#include <benchmark/benchmark.h>

#include <random>

#include "package/package_image_reader.h"
#include "package/rawprogram_config.h"
#include "package/sparse_reader.h"
#include "package/sparse_reader_zvpi.h"
#include "support/external_tool.h"
#include "support/package_harness.h"
#include "support/package_writer.h"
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

}  // namespace
