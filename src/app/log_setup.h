#pragma once
// Opens the run log of this start: the folder LogFiles under the current folder, a file
// named for the local time of the start, and the logger's history file beside it.
#include <ctime>
#include <functional>
#include <string>

#include "config/config_provider.h"
#include "core/base/logger.h"

inline constexpr const char* kInitLoggerFailText = "Fatal error: InitLogger fail";

// "ZV_Flash_Log_2024-03-07_09_05_01_042.txt" for 09:05:01.042 on 7 March 2024.
std::string LogFileName(const std::tm& local, int milliseconds);

struct LogStart {
  std::string currentDir;  // empty: it could not be read
  bool chineseUi = false;  // the language of the folder message
  std::tm local{};         // the start's local time
  int milliseconds = 0;
};

// True when the log runs. On a failure with a message of its own, `report` gets it (a
// message box) before false is returned; the caller then reports kInitLoggerFailText.
bool InitLogger(ConfigProvider& config, Logger& logger, const LogStart& start,
                const std::function<void(const std::string&)>& report);

// The start's time from the system clock.
LogStart LogStartNow(bool chineseUi);
