#include "platform/crash_dump.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The dump's name at the present second. std::time() may read a coarser clock that lags
// the one the handler reads, so both sides use the precise clock.
std::string LocalDumpNameNow() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm {};
  localtime_r(&t, &tm);
  char name[64];
  std::strftime(name, sizeof name, "dumpFile_%Y%m%d%H%M%S.dmp", &tm);
  return name;
}

// Runs `crash` in a child process whose current folder is `dir`; returns its wait status.
int CrashChild(const fs::path& dir, const std::function<void()>& crash) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !InstallCrashDumpHandler()) _exit(3);
    crash();
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

__attribute__((noinline)) void WriteThroughBadPointer() {
  volatile int* bad = reinterpret_cast<volatile int*>(uintptr_t{0x10});
  *bad = 1;
}

TEST(CrashDump, LeavesADumpWithTheSignalAndABacktraceThenDiesOfTheSignal) {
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
    int status = CrashChild(dir.Path(), c.crash);
    std::string after = LocalDumpNameNow();
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;

    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(dir.Path())) dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u) << c.name;
    std::string name = dumps[0].filename().string();
    EXPECT_TRUE(name >= before && name <= after) << name;

    std::stringstream text;
    text << std::ifstream(dumps[0]).rdbuf();
    std::string dump = text.str();
    EXPECT_NE(dump.find("signal: " + std::to_string(c.signal) + " (" + c.name + ")\n"), std::string::npos) << dump;
    if (c.address) {
      EXPECT_NE(dump.find(c.address), std::string::npos) << dump;
    }
    size_t trace = dump.find("backtrace:\n");
    ASSERT_NE(trace, std::string::npos) << dump;
    EXPECT_GE(std::count(dump.begin() + trace, dump.end(), '\n'), 3) << dump;
  }
}

}  // namespace
