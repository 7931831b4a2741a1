// The built program as a person or the system starts and ends it: one copy at a time, the
// switches that end at once, a start without firmware that writes nothing, a clean close
// on SIGTERM, a dump after a crash on a worker thread, and the version in the run log.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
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

// The names in `folder`, sorted.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ToolProgram : public testing::Test {
 protected:
  ToolProgram() : folder(dir.Path() / "47113_fw") {
    fs::create_directories(folder);
    fs::create_directories(dir.Path() / "run");
    StandardFirmware().WriteVendorFolder(folder);
  }

  // `environment` replaces the variables it names (a bare name takes one out).
  std::unique_ptr<Process> Start(const std::vector<std::string>& args = {}, const fs::path& in = {},
                                 const std::vector<std::string>& environment = {}) {
    std::vector<std::string> variables = environment;  // first, so that they win
    variables.insert(variables.end(),
                     {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (dir.Path() / "run").string(),
                      "XDG_STATE_HOME=" + (dir.Path() / "state").string(), "ASAN_OPTIONS=detect_leaks=0:handle_segv=0"});
    return std::make_unique<Process>(ZVFLASHTOOL_PROGRAM, args, in.empty() ? folder : in, variables,
                                     dir.Path() / ("tool" + std::to_string(++started_)));
  }

  // The run log of the tool working in `firmware` as text, decoded from UTF-16 by iconv;
  // empty until it exists.
  std::string RunLog(const fs::path& firmware = {}) {
    const fs::path logs = (firmware.empty() ? folder : firmware) / "LogFiles";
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
  // Waits, boundedly, until the tool working in `firmware` has logged `line`.
  bool WaitForLogLine(const std::string& line, const fs::path& firmware = {}) {
    const auto until = std::chrono::steady_clock::now() + kChildPatience;
    while (std::chrono::steady_clock::now() < until) {
      if (RunLog(firmware).find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The tool has logged its version: it has started its threads.
  bool WaitForVersionLine() { return WaitForLogLine("Current Tool Version: 2.20.0.0"); }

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

// An X display number no server answers on, neither by its socket file nor by its abstract
// socket.
std::string AbsentDisplay() {
  const std::string sockets = FileText("/proc/net/unix");
  for (int n = 97;; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (!fs::exists(socket) && sockets.find(socket + "\n") == std::string::npos) return ":" + std::to_string(n);
  }
}

// Started where there is no display, the program says so in one line and ends before it
// writes anything: no crash dump and no log in the folder it was started in (the home
// folder, from the desktop's menu).
TEST_F(ToolProgram, WithoutADisplayItSaysSoInOneLineAndWritesNothing) {
  const std::string absent = AbsentDisplay();
  const struct {
    std::vector<std::string> environment;
    std::string said;
  } cases[] = {
      {{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"},
       "No display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"},
      {{"QT_QPA_PLATFORM", "DISPLAY=" + absent, "WAYLAND_DISPLAY"},
       "No display to open the window on: \"" + absent + "\" cannot be opened.\n"},
  };
  for (const auto& c : cases) {
    TempDir home;
    auto tool = Start({}, home.Path(), c.environment);
    const std::optional<int> status = tool->Wait();
    EXPECT_TRUE(ExitedWith(status, 1)) << c.said << (status ? *status : -1) << tool->Err();
    EXPECT_EQ(tool->Err(), c.said);
    EXPECT_TRUE(fs::is_empty(home.Path())) << c.said;
  }
}

// The file the program is started with is the firmware it works on, whatever the letter
// case of its extension and wherever a link leads; any other file is refused by name, and
// nothing is written for it.
class ToolProgramStartFile : public ToolProgram {
 protected:
  ToolProgramStartFile() {
    for (const char* name : {"47113_dl", "shared", "home", "make"}) fs::create_directories(dir.Path() / name);
    for (const fs::path& package : {downloads() / "NEW.ZVPI", downloads() / "old.zvpi", dir.Path() / "shared" / "47113_V2.zvpi"})
      fs::rename(StandardFirmware().WritePackage(dir.Path() / "make"), package);
    std::ofstream(downloads() / "notes.txt") << "notes";
    fs::create_symlink(dir.Path() / "shared" / "47113_V2.zvpi", downloads() / "47113_V2.zvpi");
  }
  fs::path downloads() const { return fs::canonical(dir.Path() / "47113_dl"); }

  // Opens `argument` from the home folder: the window comes up working in the downloads
  // folder (whose name names the product) on `package`, and closes cleanly.
  void ExpectOpens(const std::string& argument, const std::string& package) {
    auto tool = Start({argument}, dir.Path() / "home");
    EXPECT_TRUE(WaitForLogLine("Image Path: " + (downloads() / package).string() + "\n", downloads()))
        << argument << ": " << RunLog(downloads()) << tool->Err();
    ASSERT_TRUE(WaitUntilCatches(*tool, SIGTERM)) << tool->Err();
    ::kill(tool->Pid(), SIGTERM);
    EXPECT_TRUE(ExitedWith(tool->Wait(), 0)) << tool->Err();
    fs::remove_all(downloads() / "LogFiles");
  }
};

TEST_F(ToolProgramStartFile, APackageInUpperCaseIsOpenedNotTheOneBesideIt) {
  ExpectOpens("../47113_dl/NEW.ZVPI", "NEW.ZVPI");
}

// A link to a package kept elsewhere leaves the log and read-backs in the folder the user
// named, not where the link leads.
TEST_F(ToolProgramStartFile, APackageThroughALinkIsWorkedOnInTheFolderOfTheLink) {
  ExpectOpens("../47113_dl/47113_V2.zvpi", "47113_V2.zvpi");
  EXPECT_EQ(FilesIn(dir.Path() / "shared"), std::vector<std::string>{"47113_V2.zvpi"});
}

TEST_F(ToolProgramStartFile, AFileThatIsNoPackageIsRefusedByNameAndNothingIsWritten) {
  auto tool = Start({"../47113_dl/notes.txt"}, dir.Path() / "home");
  EXPECT_TRUE(ExitedWith(tool->Wait(), 1)) << tool->Err();
  const std::string refusal = "../47113_dl/notes.txt is neither a firmware folder nor a .zvpi package file.\n";
  EXPECT_NE(tool->Err().find(refusal), std::string::npos) << tool->Err();
  EXPECT_EQ(tool->Err().find(refusal), tool->Err().rfind(refusal)) << tool->Err();
  EXPECT_EQ(FilesIn(downloads()), (std::vector<std::string>{"47113_V2.zvpi", "NEW.ZVPI", "notes.txt", "old.zvpi"}));
  EXPECT_TRUE(fs::is_empty(dir.Path() / "home"));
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
