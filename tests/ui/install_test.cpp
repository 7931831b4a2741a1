// `cmake --install` as a packager runs it, into a DESTDIR: the program, its desktop entry,
// icon and udev rule, and never a vendor library; the installed program then starts on a
// Qualcomm project without one, refuses a MediaTek project without one in one message, and
// opens it once the vendor's library is in the install's lib folder.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/child_process.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/qcom_session_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class Installed : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir;
    Process install(CMAKE_PROGRAM, {"--install", FT_BUILD_DIR, "--prefix", "/usr"}, root_->Path(),
                    {"DESTDIR=" + (root_->Path() / "dest").string()}, root_->Path() / "install");
    ASSERT_TRUE(ExitedWith(install.Wait(), 0)) << install.Out() << install.Err();
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  static fs::path Prefix() { return root_->Path() / "dest" / "usr"; }

  Installed() { fs::create_directories(dir.Path() / "run"); }

  fs::path Firmware(const std::string& name) {
    const fs::path folder = dir.Path() / name;
    fs::create_directories(folder);
    if (name.rfind("47211", 0) == 0) SmallMtkFirmware().WriteVendorFolder(folder);
    else StandardFirmware().WriteVendorFolder(folder);
    return folder;
  }

  std::unique_ptr<Process> Start(const fs::path& folder) {
    return std::make_unique<Process>(
        (Prefix() / "bin" / "zvflashtool").string(), std::vector<std::string>{}, folder,
        std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (dir.Path() / "run").string(),
                                 "XDG_STATE_HOME=" + (dir.Path() / "state").string(),
                                 "ZVFLASHTOOL_VENDOR_LIBRARY=", "ASAN_OPTIONS=detect_leaks=0"},
        dir.Path() / ("tool" + std::to_string(++started_)));
  }

  // The program's window came up: it closes cleanly on SIGTERM.
  void ExpectOpensAndCloses(Process& tool) {
    ASSERT_TRUE(WaitUntilCatches(tool, SIGTERM)) << tool.Err();
    ::kill(tool.Pid(), SIGTERM);
    EXPECT_TRUE(ExitedWith(tool.Wait(), 0)) << tool.Err();
  }

  static TempDir* root_;
  TempDir dir;
  int started_ = 0;
};

TempDir* Installed::root_ = nullptr;

TEST_F(Installed, PutsTheProgramItsDesktopEntryIconAndUdevRuleInPlaceAndNoVendorLibrary) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(Prefix()))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), Prefix()).string());
  EXPECT_EQ(files, (std::set<std::string>{"bin/zvflashtool", "lib/udev/rules.d/60-zvflashtool.rules",
                                          "share/applications/zvflashtool.desktop",
                                          "share/icons/hicolor/scalable/apps/zvflashtool.svg"}));
  EXPECT_TRUE((fs::status(Prefix() / "bin" / "zvflashtool").permissions() & fs::perms::owner_exec) != fs::perms::none);

  const fs::path entry = Prefix() / "share" / "applications" / "zvflashtool.desktop";
  Process validate("/usr/bin/desktop-file-validate", {entry.string()}, dir.Path(), {}, dir.Path() / "validate");
  EXPECT_TRUE(ExitedWith(validate.Wait(), 0)) << validate.Out() << validate.Err();
  EXPECT_EQ(validate.Out() + validate.Err(), "");
  const std::string text = FileText(entry);
  for (const char* line : {"\nExec=zvflashtool\n", "\nIcon=zvflashtool\n", "\nCategories=Utility;\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(Installed, ServesAQualcommProjectWithoutAVendorLibrary) {
  auto tool = Start(Firmware("47113_fw"));
  ExpectOpensAndCloses(*tool);
}

TEST_F(Installed, RefusesAMediaTekProjectWithoutTheVendorLibraryInOneMessage) {
  auto tool = Start(Firmware("47211_fw"));
  EXPECT_TRUE(ExitedWith(tool->Wait(), 1)) << tool->Err();
  const std::string said = tool->Err();
  EXPECT_NE(said.find("MediaTek phones need the vendor's download library, which this tool does not include"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find((Prefix() / "lib" / "libflashtool.so").string()), std::string::npos) << said;
}

TEST_F(Installed, OpensAMediaTekProjectWithTheVendorLibraryInItsLibFolder) {
  const fs::path library = Prefix() / "lib" / "libflashtool.so";
  fs::copy_file(StandInLibraryPath(), library);
  auto tool = Start(Firmware("47211_fw"));
  ExpectOpensAndCloses(*tool);
  fs::remove(library);
}

}  // namespace
