// The run log of a start: its folder and file names, and the failures that must end
// start-up rather than let the tool run without a log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/log_setup.h"
#include "core/base/console.h"
#include "support/bounded_wait.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// tm_year counts from 1900 and tm_mon from zero, so these values mean 2024-03-07 09:05:01 with 42
// ms. That gives the log name ZV_Flash_Log_2024-03-07_09_05_01_042.txt, with the milliseconds
// padded to three digits.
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

// On success the log path is stored in the config, both the run log and the history file
// LibLoggerHist.txt exist in LogFiles under the current folder, and the message callback receives
// nothing. The logger is stopped before the files are checked.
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

// Every case puts a directory where the log file should go. The two non-ASCII cases expect only
// the folder message, in English or Chinese, while the plain "blocked" folder gets as far as
// opening the file. In each case the callback must receive exactly one message.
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
      {"a log file that cannot be created", "blocked", false,
       "Cannot open the log file: {folder}/LogFiles/ZV_Flash_Log_2024-03-07_09_05_01_042.txt: Is a directory"},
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
    std::string expected = c.shown;
    // The temp folder differs on each run, so the 8-character "{folder}" marker is replaced with
    // its real path before comparing.
    if (const size_t at = expected.find("{folder}"); at != std::string::npos) expected.replace(at, 8, folder.string());
    EXPECT_EQ(shown, std::vector<std::string>{expected}) << c.what;
  }
}

// Someone who can write the log folder plants a FIFO at a log's name: start-up must not
// wait for a reader, nor write into it when one reads.
TEST(InitLogger, AFifoAtALogNameIsRefusedWithoutWaiting) {
  // A FIFO in place of the history file does not stop start-up: the user sees nothing and stderr
  // gets one line. A FIFO in place of the run log fails start-up with one message to the user. In
  // every case the FIFO is left in place.
  struct Case {
    const char* what;
    const char* name;
    bool reader;
    bool started;
  } const cases[] = {
      {"the history file", "LibLoggerHist.txt", false, true},
      {"the history file, read by someone", "LibLoggerHist.txt", true, true},
      {"the run log", "ZV_Flash_Log_2024-03-07_09_05_01_042.txt", false, false},
      {"the run log, read by someone", "ZV_Flash_Log_2024-03-07_09_05_01_042.txt", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path fifo = dir.Path() / "LogFiles" / c.name;
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // O_NONBLOCK lets a read-only open of a FIFO return at once even though no writer exists yet.
    const int reader = c.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    ConfigProvider config(ConfigEnvironment{.currentDir = dir.Path().string()});
    Logger logger;
    std::vector<std::string> shown;
    bool started = false;
    ScopedConsoleCapture console;
    // Start and stop run inside RunBoundedOrAbort, so a start that blocks on the FIFO does not
    // leave the test waiting.
    RunBoundedOrAbort("starting the log", [&] {
      started = InitLogger(config, logger, StartIn(dir.Path()), [&](const std::string& t) { shown.push_back(t); });
      logger.Stop();
    });
    EXPECT_EQ(started, c.started);
    const std::string refused = fifo.string() + " is not a regular file";
    if (c.started) {
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(console.Err(), "Cannot write the log history: " + refused + "\n") << "said once";
    } else {
      EXPECT_EQ(shown, std::vector<std::string>{"Cannot open the log file: " + refused});
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    if (reader >= 0) {
      char byte;
      // With nothing written, a non-blocking read returns 0 when no writer is open, or -1 when one
      // is, so both outcomes pass.
      EXPECT_LE(read(reader, &byte, 1), 0) << "nothing was written into it";
      close(reader);
    }
  }
}

// An empty environment gives no current folder: InitLogger returns false without calling the
// message callback even once.
TEST(InitLogger, FailsSilentlyWithoutACurrentFolder) {
  ConfigProvider config(ConfigEnvironment{});
  Logger logger;
  int shown = 0;
  EXPECT_FALSE(InitLogger(config, logger, LogStart{}, [&](const std::string&) { ++shown; }));
  EXPECT_EQ(shown, 0);
}

}  // namespace
