// The tool's real window for people without a phone: a temporary firmware folder with a
// package made with the test bundle, and N simulated phones of one chip family on a fake
// device tree that a small panel plugs, unplugs and gives faults. A development tool
// built with the tests; it refuses to run with any product bundle but the test one.
//
// zvflashtool_demo [--mediatek] [PHONES] [--screenshot FILE] [--status-screenshot FILE]:
// Qualcomm phones unless --mediatek; with --screenshot it plugs every phone, starts a
// flash, saves a picture of the window halfway and ends; with --status-screenshot it runs
// Check Status on every phone and saves the screen once every device-status dialog is open. The panel's switch to the other family starts the program
// again with the other family.
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/log_setup.h"
#include "app/ui/close_on_signals.h"
#include "app/ui/device_list_model.h"
#include "core/base/logger.h"
#include "demo/demo.h"

namespace {

constexpr int kMostPhones = 16;

struct Arguments {
  DemoOptions options;
  QString screenshot;
  QString statusScreenshot;
};

Arguments Parse(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) arguments.screenshot = QString::fromLocal8Bit(argv[++i]);
    else if (std::strcmp(argv[i], "--status-screenshot") == 0 && i + 1 < argc)
      arguments.statusScreenshot = QString::fromLocal8Bit(argv[++i]);
    else if (std::strcmp(argv[i], "--mediatek") == 0) arguments.options.family = DemoFamily::kMediaTek;
    else arguments.options.phones = std::clamp(std::atoi(argv[i]), 1, kMostPhones);
  }
  return arguments;
}

// Saves the window once a row is about halfway through its flash, then closes it.
void ScreenshotHalfway(MainWindow& window, const QString& file) {
  auto* poll = new QTimer(&window);
  QObject::connect(poll, &QTimer::timeout, &window, [&window, file, poll] {
    const QAbstractItemModel& list = *window.ListModel();
    for (int row = 0; row < list.rowCount(); ++row) {
      const int range = list.index(row, COLUMN_PROGRESS).data(DeviceListModel::ProgressRangeRole).toInt();
      const int position = list.index(row, COLUMN_PROGRESS).data(DeviceListModel::ProgressPositionRole).toInt();
      if (range > 0 && position * 2 >= range) {
        poll->stop();
        window.grab().save(file);
        window.close();
        return;
      }
    }
  });
  poll->start(20);
  QTimer::singleShot(1000, &window, [&window] { window.StartButton()->click(); });
}

// Runs Check Status on every phone once all are connected; saves the screen (the window and
// the dialogs over it) once a dialog per phone is open, then closes the window.
void ScreenshotStatusDialogs(MainWindow& window, int phones, const QString& file) {
  auto* poll = new QTimer(&window);
  QObject::connect(poll, &QTimer::timeout, &window, [&window, phones, file, poll] {
    const QAbstractItemModel& list = *window.ListModel();
    if (window.StartButton()->isEnabled()) {
      int connected = 0;
      for (int row = 0; row < list.rowCount(); ++row)
        connected += list.index(row, COLUMN_STATUS).data().toString() == QStringLiteral("Connected") ? 1 : 0;
      if (connected < phones) return;
      window.Menus().Entry(ID_ACTION_CHECK_STATUS)->trigger();
      window.StartButton()->click();
      return;
    }
    if (window.Prompts().OpenPrompts().size() < static_cast<size_t>(phones)) return;
    poll->stop();
    QTimer::singleShot(300, &window, [&window, file] {  // lets the dialogs paint
      QRect shown = window.frameGeometry();
      for (QDialog* dialog : window.Prompts().OpenPrompts()) shown |= dialog->frameGeometry();
      QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).save(file);
      window.close();
    });
  });
  poll->start(50);
}

// Starts this program again on the other family, with the same number of phones.
void RestartWith(DemoFamily family, int phones, char* program) {
  std::vector<std::string> args = {program, std::to_string(phones)};
  if (family == DemoFamily::kMediaTek) args.push_back("--mediatek");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", argv.data());
  std::perror("zvflashtool_demo: restart");
}

}  // namespace

int main(int argc, char** argv) {
#if !FT_DEMO_TEST_BUNDLE
  std::fprintf(stderr, "The demo runs only with the repository's test bundle.\n");
  return 1;
#endif
  const Arguments arguments = Parse(argc, argv);
  QApplication app(argc, argv);
  // The log is opened in the folder the demo was started from, as the program opens its
  // own: the firmware folder is temporary.
  const LogStart logStart = LogStartNow(false);
  std::optional<DemoFamily> restart;
  int status = 1;
  {
    Demo demo(arguments.options);
    if (!InitLogger(GlobalConfig, GlobalLogger, logStart, [](const std::string& t) {
          std::fprintf(stderr, "%s\n", t.c_str());
        })) {
      std::fprintf(stderr, "%s\n", kInitLoggerFailText);
      return 1;
    }
    if (demo.Open()) {
      // SIGTERM and SIGINT close the window, so that the demo stops its runs and removes
      // its temporary folder, as the program does.
      CloseOnSignals(demo.Window());
      if (!arguments.screenshot.isEmpty() || !arguments.statusScreenshot.isEmpty()) {
        for (auto& socket : demo.Sockets()) socket->Plug();
      }
      if (!arguments.screenshot.isEmpty()) ScreenshotHalfway(demo.Window(), arguments.screenshot);
      if (!arguments.statusScreenshot.isEmpty())
        ScreenshotStatusDialogs(demo.Window(), arguments.options.phones, arguments.statusScreenshot);
      app.exec();
      status = 0;
      restart = demo.SwitchRequested();
    }
    // The logger stops last, as in the program: after the window's last lines and before
    // the demo puts back the waits its threads read.
    demo.Close();
    GlobalLogger.Stop();
    std::fprintf(stderr, "The demo's log: %s\n", GlobalConfig.mLogFilePath.c_str());
  }
  if (restart) RestartWith(*restart, arguments.options.phones, argv[0]);
  return status;
}
