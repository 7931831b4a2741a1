#include "support/logged_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <iostream>

#include "core/base/console.h"
#include "core/base/logger.h"
#include "support/external_tool.h"
#include "support/global_log_capture.h"
#include "support/temp_dir.h"

namespace {
constexpr int kChildTrue = 40;
constexpr int kChildFalse = 41;

std::string ReadText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}
}  // namespace

LoggedRun RunWithLog(const std::function<bool()>& op) {
  TempDir dir;
  const auto logPath = dir.Path() / "log.txt";
  const auto consolePath = dir.Path() / "console.txt";
  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = fork();
  if (pid == 0) {
    // The parent's logger may own threads that do not exist in this process (a full half
    // is handed to a flush thread even before Start): the child starts with a fresh one.
    // The old object is never destroyed, since the child ends with _exit.
    new (&GlobalLogger) Logger();
    bool result = false;
    {
      GlobalLogCapture log;
      ScopedConsoleCapture console;
      result = op();
      std::ofstream(consolePath, std::ios::binary) << console.Out() << console.Err();
      std::ofstream(logPath, std::ios::binary) << log.StopAndRead();
    }
    _exit(result ? kChildTrue : kChildFalse);
  }
  LoggedRun run;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "cannot run the child process";
    return run;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_TRUE(code == kChildTrue || code == kChildFalse) << "the child process died, status " << status;
  run.result = code == kChildTrue;
  run.log = ReadText(logPath);
  run.console = ReadText(consolePath);
  return run;
}
