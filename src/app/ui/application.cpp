#include "app/ui/application.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/log_setup.h"
#include "app/network_check.h"
#include "app/start_firmware.h"
#include "app/ui/close_on_signals.h"
#include "app/ui/desktop_display.h"
#include "app/ui/firmware_folder_dialog.h"
#include "app/ui/main_window.h"
#include "app/ui/package_file_dialog.h"
#include "app/ui/qt_text.h"
#include "app/ui/tool_icon.h"
#include "app/ui/window_dialogs.h"
#include "config/config_provider.h"
#include "core/base/logger.h"
#include "platform/crash_dump.h"
#include "platform/device_event_source.h"
#include "platform/single_instance.h"

namespace {

constexpr const char* kAlreadyStartedText = "Program has already been started!";

// The user-interface language is Simplified Chinese.
bool ChineseUi() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value).rfind("zh_CN", 0) == 0;
  }
  return false;
}

// A box for the user where a person can see one.
void ShowBox(const std::string& text) {
  if (HasDisplay())
    QMessageBox(QMessageBox::Critical, QStringLiteral("ZorvaneFlashTool"), ToQString(text), QMessageBox::Ok).exec();
}

// A failure the user must see: on the error stream always, in a box where there is a display.
void ShowFatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  ShowBox(text);
}

// The reachability check of this run; what it returns stops it and waits for its thread.
std::function<void()> StartNetworkCheck(NetworkCheckedListener onChecked) {
  auto check = std::make_shared<NetworkCheck>();
  check->Start(std::move(onChecked));
  return [check] { check->Stop(); };
}

// Without a display no one could answer the folder dialog: the start ends with the reason.
class NoFolderChooser : public FirmwareFolderChooser {
 public:
  std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
};

std::string CurrentDir() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  return ec ? std::string() : dir.string();
}

// Settles the firmware and makes its folder the working folder, before anything is written:
// the run log and the read-backs go there.
bool EnterStartFirmware(const std::vector<std::string>& paths) {
  FolderDialogFirmwareChooser dialog;
  NoFolderChooser noDisplay;
  FirmwareFolderChooser& chooser = HasDisplay() ? static_cast<FirmwareFolderChooser&>(dialog) : noDisplay;
  const StartFirmwareChoice choice = ChooseStartFirmware(paths, CurrentDir(), chooser);
  if (!choice.firmware) {
    ShowFatal(choice.errorText);
    return false;
  }
  std::error_code ec;
  std::filesystem::current_path(choice.firmware->folder, ec);
  if (ec) {
    ShowFatal("Cannot open " + choice.firmware->folder + ": " + ec.message());
    return false;
  }
  GlobalConfig.SetWorkDir(choice.firmware->folder);
  GlobalConfig.SetStartPackage(choice.firmware->package);
  return true;
}

bool StartLog(bool chineseUi) {
  const bool started = InitLogger(GlobalConfig, GlobalLogger, LogStartNow(chineseUi), ShowFatal);
  if (!started) ShowFatal(kInitLoggerFailText);
  return started;
}

}  // namespace

int RunApplication(int argc, char** argv) {
  const bool chineseUi = ChineseUi();
  InstallCrashDumpHandler();
  if (AcquireSingleInstance() == SINGLE_INSTANCE_ALREADY_RUNNING) {
    // Said on stderr before the box is tried: without a display the start ends there quietly.
    std::fprintf(stderr, "%s\n", kAlreadyStartedText);
    const std::unique_ptr<QApplication> app = OpenApplication(argc, argv, std::string());
    ShowBox(kAlreadyStartedText);
    return 1;
  }
  if (ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc)).action == COMMAND_LINE_END) return 0;

  // Takes Qt's own options ("-platform offscreen") out of argv: they name no firmware.
  const std::unique_ptr<QApplication> app = OpenApplication(argc, argv, NoDisplayText());
  QApplication::setWindowIcon(ToolIcon());
  // The name the icon is installed under in the hicolor theme.
  QGuiApplication::setDesktopFileName(QStringLiteral("zvflashtool"));
  if (!EnterStartFirmware(ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc)).paths)) return 1;
  if (!StartLog(chineseUi)) return 1;
  WindowDialogs dialogs(GlobalConfig);
  FileDialogPackageChooser packageChooser;
  GlobalConfig.SetPackageFileChooser(&packageChooser);
  int status = 1;
  {
    MainWindowServices services = dialogs.Services();
    services.makeEventSource = CreateDeviceEventSource;
    services.startNetworkCheck = StartNetworkCheck;
    // A start-up failure goes to stderr as well: without a display no one could answer its box.
    services.showError = [](const QString& text) { ShowFatal(ToUtf8(text)); };
    MainWindow window(std::move(services));
    dialogs.Serve(&window);
    if (window.Initialize()) {
      CloseOnSignals(window);
      window.show();
      QApplication::exec();
      status = 0;
    }
    window.Shutdown();
  }
  GlobalConfig.SetPackageFileChooser(nullptr);
  GlobalLogger.Stop();
  return status;
}
