// Loading a rawprogram description of many labels: each element is grouped under its
// label, so the cost must grow linearly (the target is 40,000 labels in under 0.2 s).
#include <benchmark/benchmark.h>

#include <string>

#include "core/base/console.h"
#include "package/rawprogram_config.h"

namespace {

// `labels` partitions of one program element each, plus a second element for every tenth
// one further down (as a partition split in two ranges), in the vendor files' form.
std::string RawProgramText(int64_t labels) {
  std::string text = "<?xml version=\"1.0\" ?>\n<data>\n";
  auto element = [&text](int64_t i, int64_t start) {
    text += "  <program SECTOR_SIZE_IN_BYTES=\"4096\" file_sector_offset=\"0\" filename=\"part" + std::to_string(i) +
            ".img\" label=\"partition_" + std::to_string(i) + "\" num_partition_sectors=\"8\" "
            "physical_partition_number=\"0\" start_sector=\"" + std::to_string(start) + "\" sparse=\"false\"/>\n";
  };
  for (int64_t i = 0; i < labels; ++i) element(i, 8 * i);
  for (int64_t i = 0; i < labels; i += 10) element(i, 8 * (labels + i));
  return text + "</data>\n";
}

void BM_LoadRawProgram(benchmark::State& state) {
  const std::string text = RawProgramText(state.range(0));
  ScopedConsoleCapture console;  // the load's two console lines per call
  for (auto _ : state) {
    RawProgramConfig config;
    if (!config.ReadConfigFromBuf(text.data(), text.size(), ConfigFileType::RawProgram)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(config.PartitionTable.data());
  }
  state.counters["labels"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LoadRawProgram)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
