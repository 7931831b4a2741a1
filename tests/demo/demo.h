#pragma once
// The demo: the tool's real window over a temporary firmware folder of one chip family,
// simulated phones of that family in the sockets of a fake device tree, and a panel docked
// to the window that plugs and unplugs them, gives them faults and switches the family.
#include <QScrollArea>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/main_window.h"
#include "app/ui/window_dialogs.h"
#include "core/base/logger.h"
#include "core/base/timing.h"
#include "demo/demo_firmware.h"
#include "demo/demo_socket.h"
#include "support/fake_sysfs.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/qcom_session_fixture.h"

struct DemoOptions {
  DemoFamily family = DemoFamily::kQualcomm;
  int phones = 4;
  int returnDelayMs = 800;  // a phone that left arrives again this much later
  int pollMs = 100;         // how often the sockets look for phones that left
  // A run still going this long after Stop says so in its row; a closing window gives up on
  // such runs after this long.
  int stuckRunMs = Timing().stuckRunMs;
  // Stops the log and says where it is. The demo calls it when the closing window gave up on
  // runs that did not end, just before the process ends as the program's does then.
  std::function<void()> endLog = [] { GlobalLogger.Stop(); };
};

class Demo {
 public:
  explicit Demo(const DemoOptions& options);
  ~Demo();
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  // Builds the window and shows it; false when the tool's start-up failed.
  bool Open();
  // Shuts the window down and unplugs the phones; the firmware folder stays until the
  // demo goes. Safe to repeat.
  void Close();

  MainWindow& Window() { return *window_; }
  std::vector<std::unique_ptr<DemoSocket>>& Sockets() { return sockets_; }
  const std::filesystem::path& Folder() const { return folder_; }
  // The family the panel's switch asked for; the window is closed then.
  std::optional<DemoFamily> SwitchRequested() const { return switchTo_; }

 private:
  // The window gave up on runs that did not end: the demo's temporary folders go, then the
  // log ends and so does the process.
  [[noreturn]] void Abandon();
  void RemoveTemporaryFolders();
  QWidget* MakePanel(QWidget* parent);
  QWidget* MakeScrollingPanel(QWidget* parent);
  void FitRowsOfAllPhones();
  void TabToThePanelLast(QWidget* dock);
  // The panel's height at most: about five sockets and the family switch; at least two
  // sockets' where the screen is short.
  static constexpr int kPanelHeight = 220;
  static constexpr int kLeastPanelHeight = 80;

  const DemoOptions options_;
  const std::filesystem::path startFolder_;  // the current folder before the demo's
  QcomSessionEnvironment environment_;  // the phones' waits, the folders' parent
  std::unique_ptr<StandInRoot> standIns_;
  const MtkFirmware mtkFirmware_ = DemoMtkFirmware();
  std::filesystem::path folder_;
  FakeSysfs tree_;
  std::vector<std::unique_ptr<DemoSocket>> sockets_;
  WindowDialogs dialogs_;
  std::unique_ptr<MainWindow> window_;
  QScrollArea* panel_ = nullptr;  // the window's child
  QTimer poll_;
  std::optional<DemoFamily> switchTo_;
};
