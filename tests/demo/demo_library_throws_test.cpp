// The demo as a program, on MediaTek phones whose vendor library throws as a session closes:
// a Check Status runs on every phone and fails, and SIGTERM then closes the demo as it
// should: exit status 0, the logger stopped, its temporary folders gone and no session of
// the library left open.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/demo_start_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPhones = 2;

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
    StartFolder start;
    // Check Status on every phone once all are connected; the picture is taken only once a
    // status dialog per phone is open, so that a failed run leaves the window open.
    Process demo = start.Start({"--mediatek", std::to_string(kPhones), "--status-screenshot", "status.png"},
                               {std::string("FT_DEMO_MTK_SETTINGS=") + k.settings});
    ASSERT_TRUE(WaitUntilCatches(demo, SIGTERM)) << demo.Err();
    fs::path root;
    ASSERT_TRUE(WaitUntil([&] {
      for (const fs::path& folder : start.DemoFolders())
        if (fs::exists(folder / "library-record.txt")) root = folder;
      return !root.empty();
    }, kChildPatience)) << demo.Err();
    // The stand-in rewrites its counts in place: a second name keeps them once the demo has
    // removed its root.
    const fs::path counts = start.dir.Path() / "library-record.txt";
    fs::create_hard_link(root / "library-record.txt", counts);
    EXPECT_TRUE(WaitUntil([&] {
      return EveryPhoneWasSent(root, k.sentLast) &&
             (!k.openAfterRun || Count(FileText(counts), "open_sessions") == k.openAfterRun);
    }, kChildPatience)) << FileText(counts) << demo.Err();
    const std::vector<fs::path> made = start.DemoFolders();

    ::kill(demo.Pid(), SIGTERM);
    EXPECT_TRUE(ExitedWith(demo.Wait(), 0)) << demo.Err();
    for (const fs::path& folder : made) EXPECT_FALSE(fs::exists(folder)) << folder;
    const std::string left = FileText(counts);
    EXPECT_EQ(Count(left, "open_sessions"), "0") << left;
    EXPECT_EQ(Count(left, "startups"), Count(left, "cleanups")) << left;

    EXPECT_TRUE(AsciiText(start.dir.Path() / "LogFiles" / "LibLoggerHist.txt").ends_with("Logger Stop\n"));
    const std::string log = AsciiText(start.KeptLog());
    EXPECT_NE(log.find(", DisconnectDevice threw: std::bad_alloc"), std::string::npos) << log;
  }
}

}  // namespace
