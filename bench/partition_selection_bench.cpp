// The partition chooser's costs: Select All over a whole model (the target is 1000 rows in
// well under 20 ms) and a single check change, which must not grow with the model.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/partition_selection.h"
#include "config/partition_categories.h"
#include "core/base/logger.h"

namespace {

// The model's own cost: the run log is stopped, so its lines (one per click or link, a
// person's pace) are dropped at once.
void DropRunLog() {
  static const bool stopped = [] {
    GlobalLogger.SetLogPath("/dev/null");
    GlobalLogger.SetHistoryPath("/dev/null");
    GlobalLogger.Start();
    GlobalLogger.Stop();
    return true;
  }();
  (void)stopped;
}

class AlwaysYes : public WarningBox {
 public:
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
};

// A model shaped like a large A/B firmware: slot pairs with images, some without, the
// GPT pair and userdata/metadata, categorised as after a load.
std::vector<PartitionStruct> Model(int64_t rows) {
  std::vector<PartitionStruct> partitions(static_cast<size_t>(rows));
  const char* fixed[] = {"PrimaryGPT", "userdata", "metadata", "super", "BackupGPT"};
  for (int64_t i = 0; i < rows; ++i) {
    const std::string name = i < 5 ? fixed[i] : "part" + std::to_string(i / 2) + (i % 2 ? "_b" : "_a");
    partitions[static_cast<size_t>(i)].ApplyLoadDefaults(name, i % 7 != 3);
    ApplyPartitionCategories(&partitions[static_cast<size_t>(i)]);
  }
  return partitions;
}

std::vector<PartitionStruct*> Pointers(std::vector<PartitionStruct>& partitions) {
  std::vector<PartitionStruct*> pointers;
  for (PartitionStruct& partition : partitions) pointers.push_back(&partition);
  return pointers;
}

void BM_SelectAll(benchmark::State& state) {
  DropRunLog();
  std::vector<PartitionStruct> partitions = Model(state.range(0));
  AlwaysYes box;
  PartitionSelection selection(PARTITION_LIST_FLASH_UNSAFE, Pointers(partitions), box);
  int64_t repaints = 0;
  selection.SetRowChangedHandler([&](int32_t) { ++repaints; });
  for (auto _ : state) {
    selection.OnUnselectAll();
    selection.OnSelectAll();
  }
  state.counters["rows"] = static_cast<double>(state.range(0));
  state.counters["repaints"] = benchmark::Counter(static_cast<double>(repaints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SelectAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_CheckOneRow(benchmark::State& state) {
  DropRunLog();
  std::vector<PartitionStruct> partitions = Model(state.range(0));
  AlwaysYes box;
  PartitionSelection selection(PARTITION_LIST_FLASH_UNSAFE, Pointers(partitions), box);
  const int32_t row = selection.RowCount() / 2;
  bool checked = selection.IsChecked(row);
  for (auto _ : state) {
    checked = !checked;
    selection.SetCheck(row, checked);
  }
}
BENCHMARK(BM_CheckOneRow)->Arg(1000)->Arg(100000);

}  // namespace
