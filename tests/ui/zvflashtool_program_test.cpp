// The built program as a person or the system starts and ends it: one copy at a time, the
// switches that end at once, a start without firmware that writes nothing, a clean close
// on SIGTERM, a dump after a crash on a worker thread, and the version in the run log.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/qcom_session_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class ToolProgram : public testing::Test {
 protected:
  ToolProgram() : folder(dir.Path() / "47113_fw") {
    fs::create_directories(folder);
    fs::create_directories(dir.Path() / "run");
    StandardFirmware().WriteVendorFolder(folder);
  }

  std::unique_ptr<Process> Start(const std::vector<std::string>& args = {}, const fs::path& in = {}) {
    return std::make_unique<Process>(
        ZVFLASHTOOL_PROGRAM, args, in.empty() ? folder : in,
        std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (dir.Path() / "run").string(),
                                 "XDG_STATE_HOME=" + (dir.Path() / "state").string(),
                                 "ASAN_OPTIONS=detect_leaks=0:handle_segv=0"},
        dir.Path() / ("tool" + std::to_string(++started_)));
  }

  // The run log as text, decoded from UTF-16 by iconv; empty until it exists.
  std::string RunLog() {
    const fs::path logs = folder / "LogFiles";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(logs, ec)) {
      if (entry.path().filename().string().rfind("ZV_Flash_Log_", 0) != 0) continue;
      Process iconv("/usr/bin/iconv", {"-f", "UTF-16", "-t", "UTF-8", entry.path().string()}, dir.Path(), {},
                    dir.Path() / "iconv");
      if (!ExitedWith(iconv.Wait(), 0)) return {};
      return iconv.Out();
    }
    return {};
  }
  // Waits, boundedly, until the tool has logged its version (it has started its threads).
  bool WaitForVersionLine() {
    const auto until = std::chrono::steady_clock::now() + kChildPatience;
    while (std::chrono::steady_clock::now() < until) {
      if (RunLog().find("Current Tool Version: 2.20.0.0") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  TempDir dir;
  fs::path folder;
  int started_ = 0;
};

TEST_F(ToolProgram, TheRegisterSwitchesEndAtOnceWithoutAWindowOrALog) {
  for (const char* flag : {"/Regserver", "-unregserver"}) {
    TempDir empty;
    auto tool = Start({flag}, empty.Path());
    EXPECT_TRUE(ExitedWith(tool->Wait(), 0)) << flag;
    EXPECT_FALSE(fs::exists(empty.Path() / "LogFiles")) << flag;
  }
}

TEST_F(ToolProgram, AFolderWithoutFirmwareEndsTheStartWithTheParsingErrorOnStderrWithoutADisplay) {
  const fs::path empty = dir.Path() / "47113_empty";
  fs::create_directories(empty);
  auto tool = Start({}, empty);
  EXPECT_TRUE(ExitedWith(tool->Wait(), 1)) << "the error box waits for a click no one can give";
  EXPECT_NE(tool->Err().find("Error, Config Files parsing fail !"), std::string::npos) << tool->Err();
}

// Nothing goes into a folder that is not the firmware's: the home folder, where the desktop
// starts programs. Without a display no folder dialog can ask for the firmware.
TEST_F(ToolProgram, AStartWhereThereIsNoFirmwareEndsWithOneMessageAndWritesNothing) {
  TempDir home;
  auto tool = Start({}, home.Path());
  EXPECT_TRUE(ExitedWith(tool->Wait(), 1)) << tool->Err();
  const std::string message =
      fs::canonical(home.Path()).string() + " holds no firmware, and no other folder was chosen.\n";
  const std::string said = tool->Err();
  EXPECT_NE(said.find(message), std::string::npos) << said;
  EXPECT_EQ(said.find(message), said.rfind(message)) << said;
  EXPECT_EQ(said.find("Choose Product"), std::string::npos) << said;
  EXPECT_TRUE(fs::is_empty(home.Path()));
}

TEST_F(ToolProgram, ASecondStartIsRefusedAndSigtermClosesTheFirstCleanly) {
  auto first = Start();
  ASSERT_TRUE(WaitForVersionLine()) << first->Err();

  auto second = Start();
  EXPECT_TRUE(ExitedWith(second->Wait(), 1));
  EXPECT_NE(second->Err().find("Program has already been started!"), std::string::npos) << second->Err();

  ::kill(first->Pid(), SIGTERM);
  EXPECT_TRUE(ExitedWith(first->Wait(), 0)) << first->Err();
  std::string history = FileText(folder / "LogFiles" / "LibLoggerHist.txt");
  std::erase(history, '\0');  // UTF-16LE lines of ASCII text
  EXPECT_TRUE(history.ends_with("Logger Stop\n")) << history;
}

TEST_F(ToolProgram, ACrashOnAWorkerThreadLeavesADump) {
  auto tool = Start();
  ASSERT_TRUE(WaitForVersionLine()) << tool->Err();
  pid_t worker = 0;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(tool->Pid()) + "/task")) {
    const pid_t tid = std::stoi(task.path().filename().string());
    if (tid != tool->Pid()) worker = tid;
  }
  ASSERT_NE(worker, 0);
  ASSERT_EQ(::syscall(SYS_tgkill, tool->Pid(), worker, SIGSEGV), 0);
  const std::optional<int> status = tool->Wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << *status;
  std::vector<fs::path> dumps;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("dumpFile_", 0) == 0) dumps.push_back(entry.path());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_GT(fs::file_size(dumps.front()), 0u);
  // The handler only writes: the dump, then a note on stderr; nothing goes to the log.
  EXPECT_NE(tool->Err().find("Crash report is saved to " + dumps.front().filename().string()), std::string::npos)
      << tool->Err();
  EXPECT_EQ(RunLog().find("Crash report"), std::string::npos);
}

}  // namespace
