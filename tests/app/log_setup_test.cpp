// The run log of a start: its folder and file names, and the failures that must end
// start-up rather than let the tool run without a log.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/log_setup.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

LogStart StartIn(const fs::path& folder, bool chineseUi = false) {
  LogStart start;
  start.currentDir = folder.string();
  start.chineseUi = chineseUi;
  start.local.tm_year = 2024 - 1900;
  start.local.tm_mon = 2;
  start.local.tm_mday = 7;
  start.local.tm_hour = 9;
  start.local.tm_min = 5;
  start.local.tm_sec = 1;
  start.milliseconds = 42;
  return start;
}

TEST(InitLogger, OpensTheLogNamedForTheStartInLogFilesWithTheHistoryBeside) {
  TempDir dir;
  ConfigProvider config(ConfigEnvironment{.currentDir = dir.Path().string()});
  Logger logger;
  std::vector<std::string> shown;
  ASSERT_TRUE(InitLogger(config, logger, StartIn(dir.Path()), [&](const std::string& t) { shown.push_back(t); }));
  logger.Stop();
  const fs::path folder = dir.Path() / "LogFiles";
  EXPECT_EQ(config.mLogFilePath, (folder / "ZV_Flash_Log_2024-03-07_09_05_01_042.txt").string());
  EXPECT_TRUE(fs::exists(config.mLogFilePath));
  EXPECT_TRUE(fs::exists(folder / "LibLoggerHist.txt"));
  EXPECT_TRUE(shown.empty());
}

TEST(InitLogger, FailsWhereNoLogCanBeWritten) {
  struct Case {
    const char* what;
    std::string subfolder;
    bool chineseUi;
    const char* shown;  // the message the user sees first, or empty
  } const cases[] = {
      {"a folder path that is not plain ASCII", "fläsh", false,
       "Cannot create Log Folder\nPlease Make Sure images and tool are placed in Full English Path\n"},
      {"the same in the Chinese interface", "fläsh", true, "无法创建日志目录\n请確保刷机包及工具所在目录为全英文"},
      {"a log file that cannot be created", "blocked", false, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path folder = dir.Path() / c.subfolder;
    fs::create_directories(folder);
    // A folder where the log file should go: the logger cannot create its file.
    fs::create_directories(folder / "LogFiles" / "ZV_Flash_Log_2024-03-07_09_05_01_042.txt");
    ConfigProvider config(ConfigEnvironment{.currentDir = folder.string()});
    Logger logger;
    std::vector<std::string> shown;
    EXPECT_FALSE(InitLogger(config, logger, StartIn(folder, c.chineseUi),
                            [&](const std::string& t) { shown.push_back(t); }))
        << c.what;
    EXPECT_EQ(shown, std::string(c.shown).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown})
        << c.what;
  }
}

TEST(InitLogger, FailsSilentlyWithoutACurrentFolder) {
  ConfigProvider config(ConfigEnvironment{});
  Logger logger;
  int shown = 0;
  EXPECT_FALSE(InitLogger(config, logger, LogStart{}, [&](const std::string&) { ++shown; }));
  EXPECT_EQ(shown, 0);
}

}  // namespace
