// The tool's real window for people without a phone: a temporary firmware folder with a
// package made with the test bundle, and N simulated phones of one chip family on a fake
// device tree that a small panel plugs, unplugs and gives faults. A development tool
// built with the tests; it refuses to run with any product bundle but the test one.
//
// zvflashtool_demo [--mediatek] [PHONES] [--screenshot FILE] [--status-screenshot FILE]
//                  [--stuck-ms MS]:
// Qualcomm phones unless --mediatek; with --screenshot it plugs every phone, starts a
// flash, saves a picture of the window halfway and ends; with --status-screenshot it runs
// Check Status on every phone and saves the screen once every device-status dialog is open.
// A picture it cannot save is named on stderr and ends the demo with status 1. --stuck-ms
// sets how long a run may go on after Stop before its row says it does not respond, and how
// long closing waits for such runs (30000, as in the program). FT_DEMO_MTK_SETTINGS adds
// stand-in switches to every MediaTek phone, ';' between them (hang_connect=1: the library's
// connect never returns). The panel's switch to the other family starts the program again
// with the other family.
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/log_setup.h"
#include "app/ui/close_on_signals.h"
#include "app/ui/desktop_display.h"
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

// A picture's file as named from the folder the demo was started from: the demo works in
// its temporary firmware folder, which goes when it ends.
QString FromStartFolder(const char* file) {
  return QString::fromLocal8Bit(std::filesystem::absolute(file).c_str());
}

Arguments Parse(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) arguments.screenshot = FromStartFolder(argv[++i]);
    else if (std::strcmp(argv[i], "--status-screenshot") == 0 && i + 1 < argc)
      arguments.statusScreenshot = FromStartFolder(argv[++i]);
    else if (std::strcmp(argv[i], "--stuck-ms") == 0 && i + 1 < argc)
      arguments.options.stuckRunMs = std::max(0, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--mediatek") == 0) arguments.options.family = DemoFamily::kMediaTek;
    else arguments.options.phones = std::clamp(std::atoi(argv[i]), 1, kMostPhones);
  }
  return arguments;
}

// Saves a picture the user asked for; one that cannot be saved is named on stderr.
bool SavePicture(const QPixmap& picture, const QString& file) {
  if (picture.save(file)) return true;
  std::fprintf(stderr, "The demo could not save its picture to %s\n", qPrintable(file));
  return false;
}

void EndLog() {
  GlobalLogger.Stop();
  std::fprintf(stderr, "The demo's log: %s\n", GlobalConfig.mLogFilePath.c_str());
}

// Saves the window once a row is about halfway through its flash, then closes it; `saved`
// turns false when the picture could not be saved.
void ScreenshotHalfway(MainWindow& window, const QString& file, bool& saved) {
  auto* poll = new QTimer(&window);
  QObject::connect(poll, &QTimer::timeout, &window, [&window, file, poll, &saved] {
    const QAbstractItemModel& list = *window.ListModel();
    for (int row = 0; row < list.rowCount(); ++row) {
      const int range = list.index(row, COLUMN_PROGRESS).data(DeviceListModel::ProgressRangeRole).toInt();
      const int position = list.index(row, COLUMN_PROGRESS).data(DeviceListModel::ProgressPositionRole).toInt();
      if (range > 0 && position * 2 >= range) {
        poll->stop();
        saved = SavePicture(window.grab(), file);
        window.close();
        return;
      }
    }
  });
  poll->start(20);
  QTimer::singleShot(1000, &window, [&window] { window.StartButton()->click(); });
}

// Runs Check Status on every phone once all are connected; saves the screen (the window and
// the dialogs over it) once a dialog per phone is open, then closes the window. `saved` turns
// false when the picture could not be saved.
void ScreenshotStatusDialogs(MainWindow& window, int phones, const QString& file, bool& saved) {
  auto* poll = new QTimer(&window);
  QObject::connect(poll, &QTimer::timeout, &window, [&window, phones, file, poll, &saved] {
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
    QTimer::singleShot(300, &window, [&window, file, &saved] {  // lets the dialogs paint
      QRect shown = window.frameGeometry();
      for (QDialog* dialog : window.Prompts().OpenPrompts()) shown |= dialog->frameGeometry();
      saved = SavePicture(
          QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()), file);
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
  Arguments arguments = Parse(argc, argv);
  arguments.options.endLog = EndLog;
  const std::unique_ptr<QApplication> app = OpenApplication(argc, argv, NoDisplayText());
  // The log is opened in the folder the demo was started from, as the program opens its
  // own: the firmware folder is temporary.
  const LogStart logStart = LogStartNow(false);
  std::optional<DemoFamily> restart;
  int status = 1;
  bool saved = true;  // every picture asked for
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
      if (!arguments.screenshot.isEmpty()) ScreenshotHalfway(demo.Window(), arguments.screenshot, saved);
      if (!arguments.statusScreenshot.isEmpty())
        ScreenshotStatusDialogs(demo.Window(), arguments.options.phones, arguments.statusScreenshot, saved);
      QApplication::exec();
      status = saved ? 0 : 1;
      restart = demo.SwitchRequested();
    }
    // The logger stops last, as in the program: after the window's last lines and before
    // the demo puts back the waits its threads read.
    demo.Close();
    EndLog();
  }
  if (restart) RestartWith(*restart, arguments.options.phones, argv[0]);
  return status;
}
