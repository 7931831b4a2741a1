// The demo as a program: closed by SIGTERM or SIGINT as the tool is, it stops and removes
// its temporary firmware folder instead of dying at once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(DemoProgram, SigtermAndSigintCloseItAndItsTemporaryFolderGoes) {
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
  }
}

}  // namespace
