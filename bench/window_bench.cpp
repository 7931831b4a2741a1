// What the window costs: the interface thread under 255 rows while eight engines send
// progress as fast as they can (its CPU share, refreshes per row and second, how late its
// event loop runs), an eight-phone flash through the window against the same flash
// through the bare device manager, and the memory of 255 idle Qualcomm or MediaTek rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/device_detector.h"
#include "app/device_manager.h"
#include "app/mtk_device_engine.h"
#include "app/qcom_device_engine.h"
#include "app/ui/device_list_delegate.h"
#include "app/ui/device_list_model.h"
#include "app/ui/main_window.h"
#include "config/run_plan.h"
#include "core/base/timing.h"
#include "platform/device_event_source.h"
#include "support/fake_sysfs.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/peak_memory.h"
#include "support/process_cpu.h"
#include "support/qcom_session_fixture.h"
#include "support/recording_ui.h"

namespace fs = std::filesystem;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "window_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs the event loop for `ms`, measuring how late a 10 ms timer fires at the most.
double RunLoopFor(int ms) {
  constexpr int kTickMs = 10;
  QElapsedTimer clock;
  clock.start();
  qint64 expected = kTickMs;
  qint64 worst = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    worst = std::max(worst, clock.elapsed() - expected);
    expected = clock.elapsed() + kTickMs;
  });
  tick.start(kTickMs);
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return static_cast<double>(worst);
}

// Runs the event loop, without spinning, until `done` holds.
void RunLoopUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(5);
  if (!done()) loop.exec();
}

// 255 rows in a shown list; eight engine threads send progress to eight of them without
// pause for two seconds while the interface thread runs as the window's would.
void BM_ListUnderEightFastEngines(benchmark::State& state) {
  App();
  constexpr int kRows = 255;
  constexpr int kEngines = 8;
  constexpr int kRunMs = 2000;
  for (auto _ : state) {
    RowModel rows;
    DeviceListModel model(rows);
    QTableView view;
    view.setModel(&model);
    view.setItemDelegate(new DeviceListDelegate(&view));
    view.resize(700, 600);
    view.show();
    for (int row = 0; row < kRows; ++row) rows.InsertRow("ttyUSB" + std::to_string(row));
    RunLoopFor(200);

    std::atomic<bool> running{true};
    std::atomic<int64_t> sent{0};
    std::vector<std::thread> engines;
    for (int e = 0; e < kEngines; ++e) {
      engines.emplace_back([&, e] {
        const int32_t row = static_cast<int32_t>(e * (kRows / kEngines));
        rows.StartRowProgress(row, 1 << 30);
        int32_t position = 0;
        while (running) {
          rows.SendRowPosition(row, ++position);
          ++sent;
        }
      });
    }
    const int64_t refreshesBefore = model.Refreshes();
    const double cpuBefore = ThreadCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    const double lateness = RunLoopFor(kRunMs);
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    running = false;
    for (std::thread& engine : engines) engine.join();

    state.counters["ui_cpu_percent"] = 100.0 * cpu / wall;
    // Each refresh pass shows a row at most once.
    state.counters["refreshes_per_row_per_s"] = static_cast<double>(model.Refreshes() - refreshesBefore) / wall;
    state.counters["loop_lateness_ms"] = lateness;
    state.counters["updates_per_s"] = static_cast<double>(sent) / wall;
  }
}
BENCHMARK(BM_ListUnderEightFastEngines)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int kFlashPhones = 8;

// The firmware of the flash comparison in a folder named for its product.
struct FlashSetup {
  FlashSetup() {
    GlobalTiming().stopPollMs = 1;
    folder = env.dir.Path() / "47113_bench";
    fs::create_directories(folder);
    package = StandardFirmware().WritePackage(folder);
  }
  QcomSessionEnvironment env;
  fs::path folder;
  fs::path package;
};

std::vector<std::unique_ptr<SimulatedQcomPhone>> MakePhones(const fs::path& folder, int round) {
  std::vector<std::unique_ptr<SimulatedQcomPhone>> phones;
  const fs::path at = folder.parent_path() / ("round" + std::to_string(round));
  fs::create_directories(at);
  for (int i = 0; i < kFlashPhones; ++i)
    phones.push_back(std::make_unique<SimulatedQcomPhone>(at, "phone" + std::to_string(i), "ttyUSB" + std::to_string(i)));
  return phones;
}

// Start until every row has ended, through the device manager alone.
void BM_EightPhoneFlashThroughTheManager(benchmark::State& state) {
  FlashSetup setup;
  if (!setup.env.LoadPackage(setup.package)) return state.SkipWithError("package not loaded");
  GlobalConfig.ReadMetaDataOptions();  // the package's options, as the window's start-up reads them
  ConfigTaskSession session(GlobalConfig);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto phones = MakePhones(setup.folder, ++round);
    RowModel list;
    RecordingPrompter prompter;
    RecordingWindow window;
    auto manager = std::make_unique<DeviceManager>(
        DeviceManagerServices{list, session, prompter, window, MakeQcomDeviceEngine});
    FakeSysfs tree;
    for (int i = 0; i < kFlashPhones; ++i)
      tree.AddUsbTty({.location = "1-" + std::to_string(i + 1)}, "ttyUSB" + std::to_string(i), phones[i]->Device().devicePath);
    for (const DeviceRecord& rec : DeviceDetector(tree.Paths()).EnumPresentDevices()) manager->AddDevice(rec);
    state.ResumeTiming();
    manager->Start();
    window.WaitForTasksEnded(kFlashPhones);
    state.PauseTiming();
    for (int row = 0; row < kFlashPhones; ++row)
      if (list.Row(row).colourClass != ROW_COLOUR_SUCCESS) state.SkipWithError("a row did not complete");
    manager.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EightPhoneFlashThroughTheManager)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

class NoChooser : public ProductChooser, public BatteryDateChooser {
 public:
  std::optional<int32_t> ChooseProduct() override { return std::nullopt; }
  bool ChooseBatteryDate() override { return false; }
};

// The same, through the real window: Start clicked until every row shows its outcome.
void BM_EightPhoneFlashThroughTheWindow(benchmark::State& state) {
  App();
  FlashSetup setup;
  const std::string savedWorkDir = GlobalConfig.mWorkDir;
  int round = 0;
  NoChooser chooser;
  for (auto _ : state) {
    state.PauseTiming();
    GlobalConfig.mWorkDir = setup.folder.string() + "/";
    GlobalConfig.mProjectId = 0;
    GlobalConfig.mRawProgramConfig = RawProgramConfig();
    GlobalConfig.mRawProgramConfig.ImageDirectory = &GlobalConfig.mWorkDir;
    auto phones = MakePhones(setup.folder, ++round);
    FakeSysfs tree;
    for (int i = 0; i < kFlashPhones; ++i)
      tree.AddUsbTty({.location = "1-" + std::to_string(i + 1)}, "ttyUSB" + std::to_string(i), phones[i]->Device().devicePath);
    auto window = std::make_unique<MainWindow>(
        MainWindowServices{.config = GlobalConfig,
                           .productChooser = chooser,
                           .batteryDateChooser = chooser,
                           .paths = tree.Paths(),
                           .makeEventSource = CreateDeviceEventSource});
    if (!window->Initialize()) return state.SkipWithError("window did not start");
    window->show();
    const auto connected = [&] {
      const QAbstractItemModel& list = *window->ListModel();
      if (list.rowCount() < kFlashPhones) return false;
      for (int row = 0; row < kFlashPhones; ++row)
        if (list.index(row, COLUMN_STATUS).data().toString() != "Connected") return false;
      return true;
    };
    RunLoopUntil(connected);
    state.ResumeTiming();
    window->StartButton()->click();
    const auto ended = [&] {
      const QAbstractItemModel& list = *window->ListModel();
      for (int row = 0; row < kFlashPhones; ++row)
        if (list.index(row, COLUMN_INFORMATION).data().toString() != "Task Complete") return false;
      return true;
    };
    RunLoopUntil(ended);
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
  GlobalConfig.mWorkDir = savedWorkDir;
  GlobalConfig.mRawProgramConfig.ImageDirectory = &GlobalConfig.mWorkDir;
}
BENCHMARK(BM_EightPhoneFlashThroughTheWindow)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// The resident memory (VmRSS, not heap alone) that 255 rows of an engine hold before any
// run: workers, their threads, engines and row model.
double IdleRowsMiB(const DeviceEngineFactory& engines) {
  ConfigTaskSession session(GlobalConfig);
  RowModel list;
  RecordingPrompter prompter;
  RecordingWindow window;
  const double before = ResidentMiB();
  DeviceManager manager(DeviceManagerServices{list, session, prompter, window, engines});
  for (int row = 0; row < kDeviceListRowLimit; ++row) {
    PortRecord port;
    port.portName = "ttyUSB" + std::to_string(row);
    manager.InsertDeviceRow(port);
  }
  return ResidentMiB() - before;
}

void BM_IdleQualcommRows(benchmark::State& state) {
  for (auto _ : state) state.counters["idle_rows_MiB"] = IdleRowsMiB(MakeQcomDeviceEngine);
}
BENCHMARK(BM_IdleQualcommRows)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// MediaTek rows over a loaded package: each row readies its library slot at once.
void BM_IdleMediaTekRows(benchmark::State& state) {
  MtkSessionEnvironment env;
  if (!env.LoadPackage(SmallMtkFirmware().WritePackage(env.dir.Path()))) return state.SkipWithError("package not loaded");
  for (auto _ : state) state.counters["idle_rows_MiB"] = IdleRowsMiB(MtkDeviceEngineFactory(env.description.get(), StandInLibrary()));
}
BENCHMARK(BM_IdleMediaTekRows)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
