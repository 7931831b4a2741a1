// The demo as a program: closed by SIGTERM or SIGINT as the tool is, it stops and removes
// its temporary firmware folder instead of dying at once, and keeps its log in the folder
// it was started from.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/qcom_session_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(DemoProgram, SigtermAndSigintCloseItItsTemporaryFolderGoesAndItsLogStays) {
  for (int signal : {SIGTERM, SIGINT}) {
    TempDir dir;
    const fs::path temporary = dir.Path() / "tmp";
    fs::create_directories(temporary);
    fs::create_directories(dir.Path() / "run");
    Process demo(ZVFLASHTOOL_DEMO, {"2"}, dir.Path(),
                 {"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + temporary.string(),
                  "XDG_RUNTIME_DIR=" + (dir.Path() / "run").string(),
                  "XDG_STATE_HOME=" + (dir.Path() / "state").string(), "ASAN_OPTIONS=detect_leaks=0"},
                 dir.Path() / "demo");
    ASSERT_TRUE(WaitUntilCatches(demo, signal)) << demo.Err();
    std::vector<fs::path> made;  // the demo's temporary folders (the firmware folder, the device tree)
    for (const auto& entry : fs::directory_iterator(temporary))
      if (entry.path().filename().string().rfind("ft-test-", 0) == 0) made.push_back(entry.path());
    ASSERT_FALSE(made.empty());
    ::kill(demo.Pid(), signal);
    EXPECT_TRUE(ExitedWith(demo.Wait(), 0)) << strsignal(signal) << ": " << demo.Err();
    for (const fs::path& folder : made) EXPECT_FALSE(fs::exists(folder)) << strsignal(signal) << ": " << folder;

    const fs::path logs = dir.Path() / "LogFiles";
    std::string history = FileText(logs / "LibLoggerHist.txt");
    std::erase(history, '\0');  // UTF-16LE lines of ASCII text
    EXPECT_TRUE(history.ends_with("Logger Stop\n")) << strsignal(signal) << ": " << history;
    ASSERT_TRUE(fs::is_directory(logs)) << strsignal(signal);
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(logs))
      if (entry.path().filename().string().rfind("ZV_Flash_Log_", 0) == 0) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u) << strsignal(signal);
    std::string log = FileText(kept[0]);
    std::erase(log, '\0');
    EXPECT_NE(log.find("Current Tool Version"), std::string::npos) << strsignal(signal) << ": " << log;
    EXPECT_NE(demo.Err().find("The demo's log: " + fs::canonical(kept[0]).string()), std::string::npos) << demo.Err();
  }
}

}  // namespace
