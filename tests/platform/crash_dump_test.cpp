#include "platform/crash_dump.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <gtest/gtest.h>
#include <sstream>

#include "core/base/tool_thread.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The dump's name at `when`. std::time() may read a coarser clock that lags the one the
// handler reads, so both sides use the precise clock.
std::string LocalDumpNameAt(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm {};
  localtime_r(&t, &tm);
  char name[64];
  std::strftime(name, sizeof name, "dumpFile_%Y%m%d%H%M%S.dmp", &tm);
  return name;
}

std::string LocalDumpNameNow() { return LocalDumpNameAt(std::chrono::system_clock::now()); }

// Runs `crash` in a child process whose current folder is `dir`; returns its wait status,
// or nothing when the child had not ended after the test's patience (it is killed then).
std::optional<int> CrashChild(const fs::path& dir, const std::function<void()>& crash) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !InstallCrashDumpHandler()) _exit(3);
    crash();
    _exit(4);
  }
  const auto deadline = std::chrono::steady_clock::now() + kChildPatience;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

__attribute__((noinline)) void WriteThroughBadPointer() {
  volatile int* bad = reinterpret_cast<volatile int*>(uintptr_t{0x10});
  *bad = 1;
}

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  return files;
}

std::string Slurp(const fs::path& file) {
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

TEST(CrashDump, TheNameIsTheLocalTimeYearMonthDayHourMinuteSecond) {
  constexpr int64_t k20240307_090501Utc = 1709802301;
  constexpr int64_t k20241231_200000Utc = 1735675200;
  constexpr int64_t k20240229_233000Utc = 1709249400;
  struct Case {
    int64_t utc;
    long offset;
    const char* name;
  } cases[] = {
      {k20240307_090501Utc, 0, "dumpFile_20240307090501.dmp"},  // month before day
      {k20240307_090501Utc, 5 * 3600 + 1800, "dumpFile_20240307143501.dmp"},
      {k20240307_090501Utc, -10 * 3600, "dumpFile_20240306230501.dmp"},  // the day before
      {k20241231_200000Utc, 5 * 3600, "dumpFile_20250101010000.dmp"},     // the next year
      {k20240229_233000Utc, 3600, "dumpFile_20240301003000.dmp"},         // past a leap day
  };
  for (const auto& c : cases) EXPECT_EQ(DumpFileNameAt(c.utc, c.offset), c.name) << c.utc << " " << c.offset;
}

TEST(CrashDump, LeavesADumpWithTheSignalAndABacktraceThenDiesOfTheSignal) {
  // A zone far from UTC with a half hour: the name must be the local time, not UTC's.
  ScopedEnv zone("TZ", "<+0530>-5:30");
  struct Case {
    const char* name;
    int signal;
    std::function<void()> crash;
    const char* address;  // expected address line, or nullptr when the kernel sets none
  } cases[] = {
      {"SIGSEGV", SIGSEGV, WriteThroughBadPointer, "address: 0x0000000000000010"},
      {"SIGABRT", SIGABRT, [] { std::abort(); }, nullptr},
      {"SIGFPE", SIGFPE, [] { raise(SIGFPE); }, nullptr},
      {"SIGBUS", SIGBUS, [] { raise(SIGBUS); }, nullptr},
      {"SIGILL", SIGILL, [] { raise(SIGILL); }, nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string before = LocalDumpNameNow();
    const int status = CrashChild(dir.Path(), c.crash).value_or(-1);
    std::string after = LocalDumpNameNow();
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;

    const std::vector<fs::path> dumps = FilesIn(dir.Path());
    ASSERT_EQ(dumps.size(), 1u) << c.name;
    std::string name = dumps[0].filename().string();
    EXPECT_TRUE(name >= before && name <= after) << name;

    const std::string dump = Slurp(dumps[0]);
    EXPECT_NE(dump.find("signal: " + std::to_string(c.signal) + " (" + c.name + ")\n"), std::string::npos) << dump;
    if (c.address) {
      EXPECT_NE(dump.find(c.address), std::string::npos) << dump;
    }
    size_t trace = dump.find("backtrace:\n");
    ASSERT_NE(trace, std::string::npos) << dump;
    EXPECT_GE(std::count(dump.begin() + trace, dump.end(), '\n'), 3) << dump;
  }
}

// Someone who can write the working folder plants FIFOs at the dump names of the coming
// seconds: the crashing process must neither wait for a reader nor write into one.
TEST(CrashDump, AFifoAtTheDumpNameIsNotWaitedForNorWritten) {
  TempDir dir;
  const auto now = std::chrono::system_clock::now();
  std::vector<fs::path> fifos;
  for (int second = 0; second < 5; ++second) {
    fifos.push_back(dir.Path() / LocalDumpNameAt(now + std::chrono::seconds(second)));
    ASSERT_EQ(mkfifo(fifos.back().c_str(), 0644), 0);
  }
  const int reader = open(fifos[0].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // someone reads the first
  const std::optional<int> status = CrashChild(dir.Path(), WriteThroughBadPointer);
  ASSERT_TRUE(status.has_value()) << "the crashing process waited";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << *status;
  for (const fs::path& fifo : fifos) EXPECT_TRUE(fs::is_fifo(fifo)) << fifo;
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing was written into it";
  close(reader);
}

// A dump that cannot be created (here a folder holds each name it could take) is said to
// be missing, never to be saved.
TEST(CrashDump, ADumpThatCannotBeCreatedIsNotReportedAsSaved) {
  TempDir dir;
  TempDir out;
  const auto now = std::chrono::system_clock::now();
  for (int second = 0; second < 5; ++second) {
    fs::create_directory(dir.Path() / LocalDumpNameAt(now + std::chrono::seconds(second)));
  }
  const fs::path errors = out.Path() / "stderr.txt";
  const std::optional<int> status = CrashChild(dir.Path(), [&] {
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(5);
    WriteThroughBadPointer();
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << *status;
  const std::string said = Slurp(errors);
  EXPECT_NE(said.find("Crash report not saved: cannot create (errno 21): dumpFile_"), std::string::npos) << said;
  EXPECT_EQ(said.find("is saved"), std::string::npos) << said;
}

// Endless on purpose: the thread must run out of stack.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int Overflow(int depth) {
  volatile char frame[8192];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  return Overflow(depth + 1) + frame[(depth * 7) % sizeof frame];
}
#pragma GCC diagnostic pop

TEST(CrashDump, AStackOverflowOnAThreadTheToolStartedLeavesADump) {
  // The test runs again in a child process (threadsafe death test), which finds the folder
  // and the sanitizer's settings in the environment. Sanitizers give every thread a signal
  // stack of their own: switched off, the handler has only the tool's.
  constexpr const char* kFolderVariable = "FT_CRASH_TEST_FOLDER";
  std::optional<TempDir> owned;
  if (std::getenv(kFolderVariable) == nullptr) owned.emplace();
  const fs::path dir = owned ? owned->Path() : fs::path(std::getenv(kFolderVariable));
  ScopedEnv folder(kFolderVariable, dir.string());
  const char* asan = std::getenv("ASAN_OPTIONS");
  ScopedEnv sanitizer("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":use_sigaltstack=0");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0 || !InstallCrashDumpHandler()) _exit(3);
        std::thread worker = StartToolThread([] { Overflow(0); });
        worker.join();
        _exit(4);
      },
      testing::KilledBySignal(SIGSEGV), "Crash report is saved to dumpFile_");
  const std::vector<fs::path> dumps = FilesIn(dir);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_NE(Slurp(dumps[0]).find("signal: 11 (SIGSEGV)\n"), std::string::npos);
}

}  // namespace
