// The demo as a program: closed by SIGTERM or SIGINT as the tool is, it stops and removes
// its temporary firmware folder instead of dying at once, and keeps its log in the folder
// it was started from; that is where the pictures it is asked for go too. Ended at once
// because closing gave up on a hung library call, it still leaves no temporary folder.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "demo/demo_start_folder.h"

namespace fs = std::filesystem;

namespace {

bool IsPng(const fs::path& file) { return FileText(file).starts_with("\x89PNG\r\n\x1a\n"); }

// True once a stand-in phone under `temporary` was found by a scan: the tool's connect to it
// follows at once.
bool PhoneScanned(const fs::path& temporary) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(temporary, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == "calls.txt" && FileText(it->path()).find("scan_device ") != std::string::npos)
      return true;
  }
  return false;
}

TEST(DemoProgram, SigtermAndSigintCloseItItsTemporaryFolderGoesAndItsLogStays) {
  for (int signal : {SIGTERM, SIGINT}) {
    StartFolder start;
    Process demo = start.Start({"2"});
    ASSERT_TRUE(WaitUntilCatches(demo, signal)) << demo.Err();
    const std::vector<fs::path> made = start.DemoFolders();
    ASSERT_FALSE(made.empty());
    ::kill(demo.Pid(), signal);
    EXPECT_TRUE(ExitedWith(demo.Wait(), 0)) << strsignal(signal) << ": " << demo.Err();
    for (const fs::path& folder : made) EXPECT_FALSE(fs::exists(folder)) << strsignal(signal) << ": " << folder;

    const std::string history = AsciiText(start.dir.Path() / "LogFiles" / "LibLoggerHist.txt");
    EXPECT_TRUE(history.ends_with("Logger Stop\n")) << strsignal(signal) << ": " << history;
    const fs::path log = start.KeptLog();
    ASSERT_FALSE(log.empty()) << strsignal(signal);
    EXPECT_NE(AsciiText(log).find("Current Tool Version"), std::string::npos) << strsignal(signal);
    EXPECT_NE(demo.Err().find("The demo's log: " + fs::canonical(log).string()), std::string::npos) << demo.Err();
  }
}

// The demo works in its temporary firmware folder: a relative name still means the folder
// it was started from.
TEST(DemoProgram, APictureNamedRelativelyLandsInTheFolderItWasStartedFrom) {
  for (const char* option : {"--screenshot", "--status-screenshot"}) {
    StartFolder start;
    Process demo = start.Start({"1", option, "picture.png"});
    EXPECT_TRUE(ExitedWith(demo.Wait(), 0)) << option << ": " << demo.Err();
    EXPECT_TRUE(IsPng(start.dir.Path() / "picture.png")) << option << ": " << demo.Err();
  }
}

TEST(DemoProgram, APictureThatCannotBeSavedIsNamedAndTheDemoFails) {
  for (const char* option : {"--screenshot", "--status-screenshot"}) {
    StartFolder start;
    Process demo = start.Start({"1", option, "no-such-folder/picture.png"});
    EXPECT_TRUE(ExitedWith(demo.Wait(), 1)) << option << ": " << demo.Err();
    const std::string named = (start.dir.Path() / "no-such-folder" / "picture.png").string();
    EXPECT_NE(demo.Err().find("The demo could not save its picture to " + named + "\n"), std::string::npos)
        << option << ": " << demo.Err();
  }
}

// A connect that never returns outlasts the bound closing gives the rows: the program ends at
// once with status 1, and the demo's temporary folders go first.
TEST(DemoProgram, WhenClosingGivesUpOnAHungLibraryCallNoTemporaryFolderStaysAndTheLogIsNamed) {
  StartFolder start;
  // The picture plugs the phone in at once; it is never taken.
  Process demo = start.Start({"--mediatek", "1", "--stuck-ms", "100", "--screenshot", "unused.png"},
                             {"FT_DEMO_MTK_SETTINGS=hang_connect=1"});
  ASSERT_TRUE(WaitUntilCatches(demo, SIGTERM)) << demo.Err();
  ASSERT_TRUE(WaitUntil([&] { return PhoneScanned(start.temporary); }, kChildPatience)) << demo.Err();
  ::kill(demo.Pid(), SIGTERM);
  EXPECT_TRUE(ExitedWith(demo.Wait(), 1)) << demo.Err();
  EXPECT_EQ(start.DemoFolders(), std::vector<fs::path>{});

  const fs::path log = start.KeptLog();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(AsciiText(log).find("did not stop, the window closes without it"), std::string::npos) << AsciiText(log);
  EXPECT_NE(demo.Err().find("The demo's log: " + fs::canonical(log).string()), std::string::npos) << demo.Err();
}

}  // namespace
