#pragma once
// What the window tests share: the window opened on a package in a temporary firmware
// folder, simulated phones plugged into a fake device tree, and what the list shows.
#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/main_window.h"
#include "core/base/timing.h"
#include "platform/device_event_source.h"
#include "support/bounded_wait.h"
#include "support/fake_sysfs.h"
#include "support/qcom_session_fixture.h"
#include "support/recording_main_services.h"
#include "ui/started_runs.h"
#include "ui/ui_test_support.h"

class NoProductChooser : public ProductChooser {
 public:
  std::optional<int32_t> ChooseProduct() override {
    ++asked;
    return std::nullopt;
  }
  int asked = 0;
};

// The files this process holds open.
inline std::vector<std::string> OpenFiles() {
  std::vector<std::string> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec) open.push_back(target.string());
  }
  return open;
}

// The window over a firmware folder named for its product, with the device tree, the
// global configuration and the waits of a test, restored afterwards.
class WindowFixture : public testing::Test {
 protected:
  WindowFixture() {
    UiTestApp();
    GlobalTiming().devicePollMs = 5;
    GlobalTiming().stopPollMs = 1;
    // The folder's name names the product: the window detects it, as it would at a desk.
    folder = env.dir.Path() / "47113_firmware";
    std::filesystem::create_directories(folder);
    StandardFirmware().WritePackage(folder);
    savedWorkDir = GlobalConfig.mWorkDir;
    GlobalConfig.mWorkDir = folder.string() + "/";
    GlobalConfig.mProjectId = 0;
    GlobalConfig.mImageType = IMAGE_TYPE_NONE;
    GlobalConfig.mRawProgramConfig = RawProgramConfig();
    GlobalConfig.mRawProgramConfig.ImageDirectory = &GlobalConfig.mWorkDir;
    GlobalConfig.mNetworkState = NETWORK_STATE_NO_ANSWER;
    battery.answer = false;
  }
  ~WindowFixture() override {
    DestroyWindow();
    phones.clear();
    GlobalConfig.mWorkDir = savedWorkDir;
    GlobalConfig.mRawProgramConfig.ImageDirectory = &GlobalConfig.mWorkDir;
  }

  // A phone in download mode plugged into USB socket 1-(n+1) as ttyUSBn.
  void Plug(int n, const SimulatedQcomPhone::Adjust& adjust = {}) {
    const std::string tty = "ttyUSB" + std::to_string(n);
    phones.push_back(std::make_unique<SimulatedQcomPhone>(env.dir.Path(), "phone" + std::to_string(n), tty, adjust));
    tree.AddUsbTty({.location = "1-" + std::to_string(n + 1)}, tty, phones.back()->Device().devicePath);
  }

  // Closing and destroying the window wait for its rows to stop: a fault there ends the
  // test program instead of hanging it.
  void CloseWindow() {
    RunHereBoundedOrAbort("closing the window", [this] { window->close(); });
  }
  void DestroyWindow() {
    RunHereBoundedOrAbort("destroying the window", [this] { window.reset(); });
  }

  // `dates`: the battery date chooser in place of the fake one.
  void OpenWindow(const std::function<void(MainWindowServices&)>& adjust = {}, BatteryDateChooser* dates = nullptr) {
    MainWindowServices services{
        .config = GlobalConfig,
        .productChooser = chooser,
        .batteryDateChooser = dates != nullptr ? *dates : battery,
        .paths = tree.Paths(),
        .makeEventSource = CreateDeviceEventSource,
        .showError = [this](const QString& text) { errors.push_back(ToUtf8(text)); },
        .partitionChooser = &partitions,
        .prompts = &prompts,
        .folders = &folders,
    };
    if (adjust) adjust(services);
    window = std::make_unique<MainWindow>(services);
    ASSERT_TRUE(window->Initialize());
    runs = std::make_unique<StartedRuns>(*window->ListModel(), std::initializer_list<QAbstractButton*>{
                                                                   window->StartButton(), window->ReadBackLogsButton()});
    window->show();
  }

  // A flashing row stops only while its worker is busy: a stopped worker may be idle within
  // microseconds, before the first look at the rows. This holds every phone in the pause
  // before the whole-userdata erase's answer (which no Stop cuts short) until `released`.
  struct EraseHold {
    std::atomic<int> held{0};
    std::atomic<bool> released{false};
  };
  std::shared_ptr<EraseHold> HoldBeforeErase() {
    auto hold = std::make_shared<EraseHold>();
    constexpr int kEraseWaitMs = 4321;  // told apart from every other wait
    GlobalTiming().firehoseEraseWaitMs = kEraseWaitMs;
    GlobalTiming().sleep = [hold, others = GlobalTiming().sleep](std::chrono::milliseconds ms) {
      if (ms.count() != kEraseWaitMs) return others(ms);
      ++hold->held;
      // Held until released, bounded as the test's own waits are, so that a phone that
      // reached its erase early is still held when the last one arrives on a slow machine.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUiWaitMs);
      while (!hold->released && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    return hold;
  }

  const QAbstractItemModel& List() const { return *window->ListModel(); }
  std::string Cell(int row, int column) const { return CellText(List(), row, column); }
  // The row listing `tty`, or -1.
  int RowOf(const std::string& tty) const {
    for (int row = 0; row < List().rowCount(); ++row)
      if (Cell(row, COLUMN_COM) == tty) return row;
    return -1;
  }
  bool RowShows(const std::string& tty, int column, const std::string& text) const {
    const int row = RowOf(tty);
    return row >= 0 && Cell(row, column) == text;
  }
  // Waits until the row of `tty` says "Task Complete" for the run started last.
  bool Completes(const std::string& tty) {
    return runs->WaitUntilShown([&] { return RowShows(tty, COLUMN_INFORMATION, "Task Complete"); });
  }
  // The colour of the middle of a cell's left quarter, as drawn on the screen.
  QColor PixelIn(int row, int column) const {
    const QImage shot = window->DeviceList()->viewport()->grab().toImage();
    const QRect cell = window->DeviceList()->visualRect(List().index(row, column));
    return shot.pixelColor(cell.left() + cell.width() / 4, cell.center().y());
  }

  QcomSessionEnvironment env;
  FakeSysfs tree;
  std::filesystem::path folder;
  std::string savedWorkDir;
  NoProductChooser chooser;
  FakeBatteryDateChooser battery;  // cancels unless a test says otherwise
  FakePartitionChooser partitions;
  FakeMainPrompts prompts;
  RecordingFolderOpener folders;
  std::vector<std::string> errors;
  std::vector<std::unique_ptr<SimulatedQcomPhone>> phones;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<StartedRuns> runs;  // once the window is open
};
