/*
 * Builds the log folder from the current folder and the configured folder name, and creates it if
 * needed. It then points the configuration and the logger at a file named for the start's time,
 * and starts the logger. LogStartNow takes the folder and clock reading that InitLogger uses.
 */
#include "app/log_setup.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kHistoryFileName = "LibLoggerHist.txt";

bool HasNonAsciiByte(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return true;
  return false;
}

std::string NonAsciiFolderText(bool chineseUi) {
  if (chineseUi) return "无法创建日志目录\n请確保刷机包及工具所在目录为全英文";
  return "Cannot create Log Folder\nPlease Make Sure images and tool are placed in Full English Path\n";
}

}  // namespace

// tm counts years from 1900 and months from 0, hence the corrections. The fixed-width fields keep
// the name well inside 64 bytes.
std::string LogFileName(const std::tm& local, int milliseconds) {
  char name[64];
  std::snprintf(name, sizeof name, "ZV_Flash_Log_%04d-%02d-%02d_%02d_%02d_%02d_%03d.txt", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
  return name;
}

bool InitLogger(ConfigProvider& config, Logger& logger, const LogStart& start,
                const std::function<void(const std::string&)>& report) {
  // An unreadable current folder fails without a message of its own; the caller's general failure
  // text covers it.
  if (start.currentDir.empty()) return false;
  std::string folder = start.currentDir;
  if (folder.back() != '/') folder += '/';
  folder += config.mLogDirName;
  // Checked before anything is created, so a non-ASCII path leaves no folder behind.
  if (HasNonAsciiByte(folder)) {
    report(NonAsciiFolderText(start.chineseUi));
    return false;
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec) && !fs::create_directory(folder, ec)) {
    report("Fatal error: Create Dir Fail");
    return false;
  }
  // Any path other than the one asked for counts as a failure.
  if (config.SetLogDir(folder) != folder) {
    report("Fatal error: cannot set Log Dir");
    return false;
  }
  const std::string fileName = LogFileName(start.local, start.milliseconds);
  config.mLogFilePath = config.mLogDir + "/" + fileName;
  logger.SetLogPath(folder + "/" + fileName);
  logger.SetHistoryPath(folder + "/" + kHistoryFileName);
  logger.ResetState();
  // A log that cannot be created is a failed start: the tool must not run without one.
  if (logger.Start() == 0) return true;
  report("Cannot open the log file: " + LogFileOpenError(folder + "/" + fileName, errno));
  return false;
}

LogStart LogStartNow(bool chineseUi) {
  LogStart start;
  std::error_code ec;
  start.currentDir = fs::current_path(ec).string();
  if (ec) start.currentDir.clear();
  start.chineseUi = chineseUi;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  localtime_r(&seconds, &start.local);
  // The milliseconds come from the same clock reading as the seconds passed to localtime_r, so the
  // two parts of the name agree.
  start.milliseconds =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return start;
}
