// The demo as a program, on MediaTek phones whose vendor library throws as a session closes:
// a Check Status runs on every phone and fails, and SIGTERM then closes the demo as it
// should: exit status 0, the logger stopped, its temporary folders gone and no session of
// the library left open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/qcom_session_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPhones = 2;

bool WaitUntilWithin(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kChildPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The demo's temporary folders (the firmware folder, the device tree, the stand-in's root).
std::vector<fs::path> TemporaryFolders(const fs::path& temporary) {
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(temporary))
    if (entry.path().filename().string().starts_with("ft-test-")) made.push_back(entry.path());
  return made;
}

// Whether every phone of the stand-in's root has been sent `command`.
bool EveryPhoneWasSent(const fs::path& root, const std::string& command) {
  for (int port = 0; port < kPhones; ++port) {
    bool sent = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root / ("COM" + std::to_string(port)) / "record", ec)) {
      sent = sent || FileText(entry.path()).find("<command>" + command + "</command>") != std::string::npos;
    }
    if (!sent) return false;
  }
  return true;
}

// The number after "<name>=" in the stand-in's counts, as text.
std::string Count(const std::string& counts, const std::string& name) {
  const size_t at = counts.find(name + "=");
  if (at == std::string::npos) return "none";
  const size_t from = at + name.size() + 1;
  return counts.substr(from, counts.find('\n', from) - from);
}

// A text file of the demo that it writes as UTF-16LE, its ASCII lines as they are.
std::string Utf16Text(const fs::path& file) {
  std::string text = FileText(file);
  std::erase(text, '\0');
  return text;
}

struct Case {
  const char* settings;      // the phones' switches (FT_DEMO_MTK_SETTINGS)
  const char* sentLast;      // the command each phone's run ends at
  const char* openAfterRun;  // the open sessions once every run ended; null: not looked at
};

TEST(DemoLibraryThrows, SigtermAfterARunWhoseRebootThrewClosesTheDemoCleanly) {
  const Case cases[] = {
      // The run's reboot throws: the run closes its session.
      {"throw_command=CMD:REBOOT", "CMD:REBOOT", "0"},
      // Check Status fails and keeps its session; closing meets the throwing reboot.
      {"fail_command=CMD:READ-PARTITION;throw_command=CMD:REBOOT", "CMD:READ-PARTITION", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.settings);
    TempDir dir;
    const fs::path temporary = dir.Path() / "tmp";
    fs::create_directories(temporary);
    fs::create_directories(dir.Path() / "run");
    // Check Status on every phone once all are connected; the picture is taken only once a
    // status dialog per phone is open, so that a failed run leaves the window open.
    Process demo(ZVFLASHTOOL_DEMO,
                 {"--mediatek", std::to_string(kPhones), "--status-screenshot", (dir.Path() / "status.png").string()},
                 dir.Path(),
                 {"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + temporary.string(),
                  "XDG_RUNTIME_DIR=" + (dir.Path() / "run").string(),
                  "XDG_STATE_HOME=" + (dir.Path() / "state").string(), "ASAN_OPTIONS=detect_leaks=0",
                  std::string("FT_DEMO_MTK_SETTINGS=") + k.settings},
                 dir.Path() / "demo");
    ASSERT_TRUE(WaitUntilCatches(demo, SIGTERM)) << demo.Err();
    fs::path root;
    ASSERT_TRUE(WaitUntilWithin([&] {
      for (const fs::path& folder : TemporaryFolders(temporary))
        if (fs::exists(folder / "library-record.txt")) root = folder;
      return !root.empty();
    })) << demo.Err();
    // The stand-in rewrites its counts in place: a second name keeps them once the demo has
    // removed its root.
    const fs::path counts = dir.Path() / "library-record.txt";
    fs::create_hard_link(root / "library-record.txt", counts);
    EXPECT_TRUE(WaitUntilWithin([&] {
      return EveryPhoneWasSent(root, k.sentLast) &&
             (!k.openAfterRun || Count(FileText(counts), "open_sessions") == k.openAfterRun);
    })) << FileText(counts) << demo.Err();
    const std::vector<fs::path> made = TemporaryFolders(temporary);

    ::kill(demo.Pid(), SIGTERM);
    EXPECT_TRUE(ExitedWith(demo.Wait(), 0)) << demo.Err();
    for (const fs::path& folder : made) EXPECT_FALSE(fs::exists(folder)) << folder;
    const std::string left = FileText(counts);
    EXPECT_EQ(Count(left, "open_sessions"), "0") << left;
    EXPECT_EQ(Count(left, "startups"), Count(left, "cleanups")) << left;

    const fs::path logs = dir.Path() / "LogFiles";
    EXPECT_TRUE(Utf16Text(logs / "LibLoggerHist.txt").ends_with("Logger Stop\n"));
    std::string log;
    for (const auto& entry : fs::directory_iterator(logs))
      if (entry.path().filename().string().starts_with("ZV_Flash_Log_")) log = Utf16Text(entry.path());
    EXPECT_NE(log.find(", DisconnectDevice threw: std::bad_alloc"), std::string::npos) << log;
  }
}

}  // namespace
