#include "core/base/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/base/timing.h"
#include "support/bounded_wait.h"
#include "support/planted_link.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using ::testing::MatchesRegex;

namespace {
// How long a test waits for the logger's threads before it fails.
// Each half of the logger's buffer holds this many UTF-16 code units.
constexpr int32_t kHalfUnits = 4096;

// 2024-03-07 09:05:01.042, read as local time with TZ=UTC0.
std::chrono::system_clock::time_point FixedTime() {
  return std::chrono::sys_days{std::chrono::year{2024} / 3 / 7} + 9h + 5min + 1s + 42ms;
}

std::u16string Ascii(std::string_view text) { return {text.begin(), text.end()}; }

std::string LittleEndianBytes(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Decodes ASCII-only UTF-16LE text into lines.
std::vector<std::string> AsciiLines(const std::string& bytes) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(bytes[i]);
    }
  }
  lines.pop_back();
  return lines;
}

std::u16string Prefix(int level) {
  char text[64];
  std::snprintf(text, sizeof text, "[%04d][03-07 09:05:01.042]<%d> ", static_cast<int>(gettid()),
                level);
  return Ascii(text);
}

std::u16string Banner() {
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "[03-07 09:05:01.042][%04d]<2> ",
                static_cast<int>(gettid()));
  const std::u16string p = Ascii(prefix);
  const std::u16string rule(57, u'.');
  char pid[64];
  std::snprintf(pid, sizeof pid, "Main Thread PID:%04d \n", static_cast<int>(getpid()));
  return p + rule + u"\n" + p + Ascii(pid) + p + u"Execute: 2024/03/07 09:05 GMT" +
         std::u16string(33, u' ') + u"\t\t\t \n" + p + rule + u"\n\n";
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    savedTiming_ = GlobalTiming();
    GlobalTiming().loggerBusyWaitMs = 1;
    logger.SetLogPath(logPath);
    logger.SetHistoryPath(historyPath);
    logger.SetClock(&FixedTime);
  }
  void TearDown() override { GlobalTiming() = savedTiming_; }

  // Puts `fd` in the place of the logger's open log file: only a regular file is opened as
  // one, so a device or a pipe that writes fail or block on takes its place afterwards.
  void ReplaceOpenLogFile(int fd) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(entry.path(), ec) != logPath) continue;
      ASSERT_GE(dup2(fd, std::stoi(entry.path().filename().string())), 0);
      return;
    }
    FAIL() << "the log file is not open";
  }

  TempDir dir;
  const std::string logPath = (dir.Path() / "ZV_Flash_Log.txt").string();
  const std::string historyPath = (dir.Path() / "LibLoggerHist.txt").string();
  Logger logger;

 private:
  Timing savedTiming_;
};

TEST_F(LoggerTest, WritesTheExactBytesOfARun) {
  std::ofstream(logPath) << std::string(20000, 'z');  // a stale file of the same name
  logger.Log(LOG_LEVEL_INFO, "before start\n");
  ASSERT_EQ(logger.Start(), 0);
  logger.Log(LOG_LEVEL_INFO, "flash %s done: %d%%\n", "boot", 100);
  logger.Log(LOG_LEVEL_DETECT, "модем ü 😀\n");
  logger.Log(LOG_LEVEL_ERROR, "%s", std::string(2000, 'x').c_str());
  logger.Stop();
  logger.Log(LOG_LEVEL_INFO, "after stop\n");

  const std::u16string longLine = (Prefix(0) + std::u16string(2000, u'x')).substr(0, 1023);
  const std::u16string expected = u"\uFEFF" + Prefix(3) + u"before start\n" + Banner() + Prefix(3) +
                                  u"flash boot done: 100%\n" + Prefix(4) + u"модем ü 😀\n" +
                                  longLine;
  EXPECT_EQ(ReadAll(logPath), LittleEndianBytes(expected));
  EXPECT_EQ(logger.State(), LOGGER_STOPPED);
}

TEST_F(LoggerTest, CutsALongLineOnACharacterBoundary) {
  ASSERT_EQ(logger.Start(), 0);
  const std::pair<std::string, std::u16string> characters[] = {
      {"x", u"x"}, {"é", u"é"}, {"語", u"語"}, {"😀", u"😀"}};
  std::u16string expected = u"\uFEFF" + Banner();
  for (const auto& [utf8, utf16] : characters) {
    std::string message;
    for (int i = 0; i < 1100; ++i) message += utf8;
    logger.Log(LOG_LEVEL_INFO, "%s", message.c_str());
    std::u16string line = Prefix(3);
    while (line.size() + utf16.size() <= 1023) line += utf16;
    expected += line;
  }
  logger.Stop();
  EXPECT_EQ(ReadAll(logPath), LittleEndianBytes(expected));
}

TEST_F(LoggerTest, HistoryFileGainsAStartAndAStopLinePerRun) {
  const std::string earlier = LittleEndianBytes(u"[0001][01-01 00:00:00.000]<3> Logger Start\n");
  std::ofstream(historyPath, std::ios::binary) << earlier;
  ASSERT_EQ(logger.Start(), 0);
  logger.Stop();
  EXPECT_EQ(ReadAll(historyPath),
            earlier + LittleEndianBytes(Prefix(3) + u"Logger Start\n" + Prefix(0) + u"Logger Stop\n"));
}

TEST_F(LoggerTest, StartFailsWhenTheLogFileCannotBeOpened) {
  logger.SetLogPath((dir.Path() / "missing" / "log.txt").string());
  EXPECT_EQ(logger.Start(), 1);
  EXPECT_EQ(logger.State(), LOGGER_NOT_STARTED);
  EXPECT_FALSE(std::filesystem::exists(historyPath));
}

TEST_F(LoggerTest, NeitherLogFileIsWrittenThroughAPlantedLink) {
  const PlantedLink history(historyPath);
  ASSERT_EQ(logger.Start(), 0);
  logger.Log(LOG_LEVEL_INFO, "one\n");
  logger.Stop();
  EXPECT_TRUE(history.OutsideUntouched());

  Logger second;
  const PlantedLink log(dir.Path() / "second.txt");
  second.SetLogPath(log.At().string());
  second.SetHistoryPath((dir.Path() / "second-history.txt").string());
  EXPECT_EQ(second.Start(), 1);
  second.Stop();
  EXPECT_TRUE(log.OutsideUntouched());
}

TEST_F(LoggerTest, SecondStartWhileRunningChangesNothing) {
  ASSERT_EQ(logger.Start(), 0);
  logger.Log(LOG_LEVEL_INFO, "one\n");
  EXPECT_EQ(logger.Start(), 0);
  logger.Stop();
  EXPECT_EQ(ReadAll(logPath), LittleEndianBytes(u"\uFEFF" + Banner() + Prefix(3) + u"one\n"));
}

TEST_F(LoggerTest, AStoppedLoggerRunsAgainOnlyAfterItsStateIsReset) {
  ASSERT_EQ(logger.Start(), 0);
  logger.Stop();
  logger.Log(LOG_LEVEL_INFO, "dropped after stop\n");  // must not wait in the buffer for a later run
  const std::string secondPath = (dir.Path() / "second.txt").string();
  logger.SetLogPath(secondPath);
  EXPECT_EQ(logger.Start(), 0);  // still stopped: nothing opened
  EXPECT_FALSE(std::filesystem::exists(secondPath));

  logger.ResetState();
  ASSERT_EQ(logger.Start(), 0);
  logger.Log(LOG_LEVEL_INFO, "again\n");
  logger.Stop();
  EXPECT_EQ(ReadAll(secondPath), LittleEndianBytes(u"\uFEFF" + Banner() + Prefix(3) + u"again\n"));
}

TEST_F(LoggerTest, FailedWritesAreRecordedInTheHistoryFile) {
  GlobalTiming().loggerFlushMs = 3600 * 1000;  // no auto-flush: only full halves are handed over
  ASSERT_EQ(logger.Start(), 0);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);  // every write: no space left
  ASSERT_GE(full, 0);
  ReplaceOpenLogFile(full);
  close(full);
  for (int i = 0; i < 150; ++i) logger.Log(LOG_LEVEL_INFO, "line %03d\n", i);  // one half and more
  logger.Stop();
  // The full half fails in its flush thread, the rest at Stop.
  std::multiset<std::string> entries;
  for (const std::string& line : AsciiLines(ReadAll(historyPath))) {
    EXPECT_THAT(line, MatchesRegex(R"(\[[0-9]{4,}\]\[03-07 09:05:01\.042\]<[03]> .*)"));
    entries.insert(line.substr(line.find('<')));
  }
  EXPECT_EQ(entries, (std::multiset<std::string>{"<3> Logger Start", "<0> Logger Stop",
                                                 "<0> WriteFile failed. errno = 28",
                                                 "<0> WriteFile failed. errno = 28"}));
}

TEST_F(LoggerTest, ALogFileThatCannotBeOpenedFailsEveryFlush) {
  logger.SetLogPath("/dev/full");  // a device: refused, only a regular file is a log file
  EXPECT_EQ(logger.Start(), 1);
  EXPECT_EQ(LogFileOpenError("/dev/full", errno), "/dev/full is not a regular file");
  for (int i = 0; i < 150; ++i) logger.Log(LOG_LEVEL_INFO, "line %03d\n", i);
  logger.Stop();
  std::multiset<std::string> entries;
  for (const std::string& line : AsciiLines(ReadAll(historyPath))) entries.insert(line.substr(line.find('<')));
  EXPECT_EQ(entries, (std::multiset<std::string>{"<0> Logger Stop", "<0> WriteFile failed. errno = 9",
                                                 "<0> WriteFile failed. errno = 9"}));
}

TEST_F(LoggerTest, AutoFlushWritesWithoutAFullHalf) {
  GlobalTiming().loggerFlushMs = 1;
  ASSERT_EQ(logger.Start(), 0);
  logger.Log(LOG_LEVEL_INFO, "soon\n");
  const std::string expected = LittleEndianBytes(u"\uFEFF" + Banner() + Prefix(3) + u"soon\n");
  WaitUntil([&] { return ReadAll(logPath) == expected; });
  EXPECT_EQ(ReadAll(logPath), expected);
  logger.Stop();
}

TEST_F(LoggerTest, NothingIsLostWhenManyThreadsLogAndTheLoggerStopsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  ASSERT_EQ(logger.Start(), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) logger.Log(LOG_LEVEL_INFO, "thread %d line %d\n", t, i);
    });
  }
  for (auto& thread : threads) thread.join();
  logger.Stop();

  std::vector<int> next(kThreads, 0);
  for (const std::string& line : AsciiLines(ReadAll(logPath).substr(2))) {
    int t = 0;
    int i = 0;
    const size_t message = line.find("> thread ");
    if (message == std::string::npos) continue;  // the banner
    ASSERT_EQ(std::sscanf(line.c_str() + message, "> thread %d line %d", &t, &i), 2) << line;
    ASSERT_EQ(i, next[t]) << line;
    ++next[t];
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(LoggerTest, StopWhileThreadsLogKeepsWholeLinesAndDropsOnlyTheLaterOnes) {
  constexpr int kThreads = 6;
  constexpr int kLines = 3000;
  ASSERT_EQ(logger.Start(), 0);
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        logger.Log(LOG_LEVEL_INFO, "thread %d line %d\n", t, i);
        ++logged;
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + kTestPatience;
  // Yield rather than sleep: the logger must be stopped while the threads still log.
  while (logged < kThreads * kLines / 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_GE(logged, kThreads * kLines / 3) << "the logging threads stalled";
  logger.Stop();
  for (auto& thread : threads) thread.join();

  std::vector<int> next(kThreads, 0);
  for (const std::string& line : AsciiLines(ReadAll(logPath).substr(2))) {
    const size_t message = line.find("> thread ");
    if (message == std::string::npos) continue;
    int t = 0;
    int i = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + message, "> thread %d line %d", &t, &i), 2) << line;
    ASSERT_EQ(i, next[t]) << "a line is missing before " << line;
    ++next[t];
  }
  int kept = 0;
  for (int n : next) kept += n;
  EXPECT_GE(kept, kThreads * kLines / 3);
}

// The log file is a pipe that holds less than one half, so a flush blocks until the pipe
// is read: a line that finds the other half full too must wait for that flush.
TEST_F(LoggerTest, LineWaitsForARunningFlushInsteadOfOverrunningTheHalf) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const int pipe = ends[0];
  ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, 0), 0);  // the logger's writes block
  std::string received;
  std::thread reader;
  auto startReader = [&] {
    if (reader.joinable()) return;
    fcntl(pipe, F_SETFL, 0);
    // Reads until the logger closes the pipe, or gives up after the test's patience so that
    // a logger that never closes it fails the test instead of hanging it.
    reader = std::thread([&] {
      char chunk[4096];
      pollfd ready{pipe, POLLIN, 0};
      while (poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kTestPatience).count())) > 0) {
        const ssize_t n = read(pipe, chunk, sizeof chunk);
        if (n <= 0) return;
        received.append(chunk, static_cast<size_t>(n));
      }
      received += "(the pipe was never closed)";
    });
  };
  int sleeps = 0;
  GlobalTiming().loggerFlushMs = 3600 * 1000;  // no auto-flush: only full halves are handed over
  GlobalTiming().sleep = [&](std::chrono::milliseconds) {
    if (++sleeps == 3) startReader();
  };

  ASSERT_EQ(logger.Start(), 0);
  ReplaceOpenLogFile(ends[1]);  // after the byte-order mark, which went to the file
  close(ends[1]);
  std::u16string expected = Banner();
  for (int i = 0; i < 130; ++i) {  // about two and a half halves
    logger.Log(LOG_LEVEL_INFO, "a line long enough to fill halves quickly %03d\n", i);
    char text[80];
    std::snprintf(text, sizeof text, "a line long enough to fill halves quickly %03d\n", i);
    expected += Prefix(3) + Ascii(text);
  }
  startReader();
  logger.Stop();
  reader.join();
  close(pipe);
  EXPECT_EQ(sleeps, 3);
  EXPECT_EQ(received, LittleEndianBytes(expected));
}

TEST_F(LoggerTest, ALineThatWouldFillTheHalfExactlyStartsTheOtherHalf) {
  GlobalTiming().loggerFlushMs = 3600 * 1000;  // no auto-flush: only a hand-over writes
  ASSERT_EQ(logger.Start(), 0);
  std::u16string handedOver = u"\uFEFF" + Banner();
  int32_t used = static_cast<int32_t>(Banner().size());
  std::u16string last;
  for (int i = 0; used < kHalfUnits; ++i) {
    // Lines of up to 900 units; the last one ends exactly at the end of the half.
    const int32_t units = std::min<int32_t>(900, kHalfUnits - used);
    const std::string text = std::string(static_cast<size_t>(units) - Prefix(3).size() - 1, 'a' + i % 26) + "\n";
    logger.Log(LOG_LEVEL_INFO, "%s", text.c_str());
    handedOver += last;
    last = Prefix(3) + Ascii(text);
    used += units;
  }
  // The half went to a flush thread without its last line; wait for the write, bounded.
  const std::string expected = LittleEndianBytes(handedOver);
  WaitUntil([&] { return ReadAll(logPath) == expected; });
  EXPECT_EQ(ReadAll(logPath), expected);
  logger.Stop();
  EXPECT_EQ(ReadAll(logPath), LittleEndianBytes(handedOver + last));
}

TEST_F(LoggerTest, LogErrorAndLogInfoLogTheirTextVerbatim) {
  GlobalLogger.SetLogPath(logPath);
  GlobalLogger.SetHistoryPath(historyPath);
  GlobalLogger.SetClock(&FixedTime);
  ASSERT_EQ(GlobalLogger.Start(), 0);
  LogError("[%s] %d%% of %s\n", "Read", 50, "%d%s");
  LogInfo("plain %s\n", "info");
  GlobalLogger.Stop();
  EXPECT_EQ(ReadAll(logPath), LittleEndianBytes(u"\uFEFF" + Banner() + Prefix(0) +
                                                u"[Read] 50% of %d%s\n" + Prefix(3) +
                                                u"plain info\n"));
}
}  // namespace
