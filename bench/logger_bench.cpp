// What a caller pays to log one line: format, conversion and copy under the locks, with
// the flush threads writing full halves to a real file meanwhile.
#include <benchmark/benchmark.h>

#include "core/base/logger.h"
#include "support/temp_dir.h"

namespace {
void BM_LogLine(benchmark::State& state) {
  static TempDir* dir = nullptr;
  static Logger* logger = nullptr;
  if (state.thread_index() == 0) {
    dir = new TempDir;
    logger = new Logger;
    logger->SetLogPath((dir->Path() / "log.txt").string());
    logger->SetHistoryPath((dir->Path() / "hist.txt").string());
    logger->Start();
  }
  int i = 0;
  for (auto _ : state) {
    logger->Log(LOG_LEVEL_INFO, "[%s] Program %s sector %d of %d\n", "SendProgramCommand",
                "boot_a", ++i, 65536);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    logger->Stop();
    delete logger;
    delete dir;
  }
}
BENCHMARK(BM_LogLine)->Threads(1)->Threads(4)->UseRealTime();

void BM_LogLineNonAscii(benchmark::State& state) {
  TempDir dir;
  Logger logger;
  logger.SetLogPath((dir.Path() / "log.txt").string());
  logger.SetHistoryPath((dir.Path() / "hist.txt").string());
  logger.Start();
  for (auto _ : state) logger.Log(LOG_LEVEL_INFO, "Прошивка раздела %s завершена 😀\n", "modem");
  state.SetItemsProcessed(state.iterations());
  logger.Stop();
}
BENCHMARK(BM_LogLineNonAscii);
}  // namespace
