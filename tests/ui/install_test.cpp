// `cmake --install` as a packager runs it, into a DESTDIR: the program, its desktop entry,
// icon, package file type and udev rule (where udev reads rules), and never a vendor
// library; as a user runs it, into a prefix of one's own, which keeps the rule; the installed
// program then starts from its desktop entry on the folder or package it is opened with,
// starts on a Qualcomm project without a vendor library, refuses a MediaTek project
// without one in one message, and opens it once the vendor's library is in the install's
// lib folder.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/qcom_session_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The files under `root`, relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

// What an install of the tool's build writes besides the udev rule, relative to the prefix.
const std::set<std::string> kInstalledFiles{"bin/zvflashtool", "share/applications/zvflashtool.desktop",
                                            "share/icons/hicolor/scalable/apps/zvflashtool.svg",
                                            "share/mime/packages/zvflashtool.xml"};

std::set<std::string> Under(const std::string& folder, const std::set<std::string>& files) {
  std::set<std::string> placed;
  for (const std::string& file : files) placed.insert((fs::path(folder) / file).string());
  return placed;
}

// `cmake --install` of the tool's build, with DESTDIR when it is not empty.
std::unique_ptr<Process> InstallBuild(const fs::path& in, const std::string& prefix, const std::string& destdir) {
  return std::make_unique<Process>(CMAKE_PROGRAM, std::vector<std::string>{"--install", FT_BUILD_DIR, "--prefix", prefix},
                                   in, std::vector<std::string>{"DESTDIR=" + destdir}, in / "install");
}

class Installed : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir;
    auto install = InstallBuild(root_->Path(), "/usr", (root_->Path() / "dest").string());
    ASSERT_TRUE(ExitedWith(install->Wait(), 0)) << install->Out() << install->Err();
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
    return Run((Prefix() / "bin" / "zvflashtool").string(), {}, folder);
  }

  // As the desktop starts the program: in the home folder, with the command of the
  // installed entry's Exec line, its field code expanded to the file or folder opened.
  std::unique_ptr<Process> StartFromDesktopEntry(const fs::path& home, const fs::path& opened) {
    const std::string text = FileText(Prefix() / "share" / "applications" / "zvflashtool.desktop");
    const size_t exec = text.find("\nExec=");
    if (exec == std::string::npos) return nullptr;
    const size_t start = exec + 6;
    std::vector<std::string> command;
    std::istringstream words(text.substr(start, text.find('\n', start) - start));
    for (std::string word; words >> word;) {
      if (word == "%f" || word == "%F" || word == "%u" || word == "%U") command.push_back(opened.string());
      else if (word.size() != 2 || word[0] != '%') command.push_back(word);  // other field codes expand to nothing
    }
    if (command.empty()) return nullptr;
    // The desktop finds the program on its PATH, which holds the install's bin.
    const std::string program = (Prefix() / "bin" / command.front()).string();
    return Run(program, std::vector<std::string>(command.begin() + 1, command.end()), home,
               {"HOME=" + home.string()});
  }

  std::unique_ptr<Process> Run(const std::string& program, const std::vector<std::string>& args,
                               const fs::path& folder, std::vector<std::string> environment = {}) {
    environment.insert(environment.end(),
                       {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (dir.Path() / "run").string(),
                        "XDG_STATE_HOME=" + (dir.Path() / "state").string(), "ZVFLASHTOOL_VENDOR_LIBRARY=",
                        "ASAN_OPTIONS=detect_leaks=0"});
    return std::make_unique<Process>(program, args, folder, environment,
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
  // The rule goes where udev reads rules for the system's prefix (a relative folder is the
  // prefix's).
  const fs::path rules = FT_UDEV_RULES_INSTALL_DIR;
  const fs::path rulesAt = rules.is_absolute() ? rules.relative_path() : "usr" / rules;
  std::set<std::string> expected = Under("usr", kInstalledFiles);
  expected.insert((rulesAt / "60-zvflashtool.rules").string());
  EXPECT_EQ(FilesUnder(root_->Path() / "dest"), expected);
  EXPECT_TRUE((fs::status(Prefix() / "bin" / "zvflashtool").permissions() & fs::perms::owner_exec) != fs::perms::none);

  const fs::path entry = Prefix() / "share" / "applications" / "zvflashtool.desktop";
  Process validate("/usr/bin/desktop-file-validate", {entry.string()}, dir.Path(), {}, dir.Path() / "validate");
  EXPECT_TRUE(ExitedWith(validate.Wait(), 0)) << validate.Out() << validate.Err();
  EXPECT_EQ(validate.Out() + validate.Err(), "");
  const std::string text = FileText(entry);
  for (const char* line : {"\nIcon=zvflashtool\n", "\nCategories=Utility;\n",
                           "\nMimeType=application/x-zvpi;inode/directory;\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// The package type the entry names is one the desktop's database knows, by its extension in
// any letter case.
TEST_F(Installed, ThePackageTypeTheEntryNamesMatchesPackagesInAnyLetterCase) {
  const fs::path mime = dir.Path() / "mime";
  fs::create_directories(mime);
  fs::copy(Prefix() / "share" / "mime", mime, fs::copy_options::recursive);
  Process update("/usr/bin/update-mime-database", {mime.string()}, dir.Path(), {}, dir.Path() / "update");
  ASSERT_TRUE(ExitedWith(update.Wait(), 0)) << update.Out() << update.Err();
  const std::string globs = FileText(mime / "globs2");
  const size_t line = globs.find(":application/x-zvpi:*.zvpi");
  ASSERT_NE(line, std::string::npos) << globs;
  EXPECT_EQ(globs.substr(line, globs.find('\n', line) - line).find(":cs"), std::string::npos)
      << "the glob must not be case-sensitive";
}

// The desktop starts the program in the home folder, which holds no firmware: the folder or
// package the entry is opened with is the firmware, and nothing goes into the home folder.
TEST_F(Installed, StartsFromItsDesktopEntryOnTheFolderOrPackageItIsOpenedWith) {
  const fs::path vendorFolder = Firmware("47113_fw");
  const fs::path downloads = dir.Path() / "downloads";
  fs::create_directories(downloads);
  const fs::path package = downloads / "47113_V2.zvpi";
  fs::rename(StandardFirmware().WritePackage(downloads), package);
  std::ofstream(downloads / "47113_old.zvpi") << "not a package";  // the one not opened
  const struct {
    fs::path opened;
    fs::path firmwareFolder;
    std::string logged;
  } cases[] = {
      {vendorFolder, vendorFolder, "Image Type: Bulk"},
      {package, downloads, "Image Path: " + fs::canonical(package).string()},
  };
  for (const auto& c : cases) {
    TempDir home;
    auto tool = StartFromDesktopEntry(home.Path(), c.opened);
    ASSERT_TRUE(tool) << "no Exec line";
    ExpectOpensAndCloses(*tool);
    EXPECT_TRUE(fs::is_empty(home.Path())) << c.opened;
    std::string log;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(c.firmwareFolder / "LogFiles", ec))
      if (entry.path().filename().string().rfind("ZV_Flash_Log_", 0) == 0) log = FileText(entry.path());
    std::erase(log, '\0');  // UTF-16LE lines of ASCII text
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.opened << ": " << log;
  }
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
  fs::create_directories(library.parent_path());
  fs::copy_file(StandInLibraryPath(), library);
  auto tool = Start(Firmware("47211_fw"));
  ExpectOpensAndCloses(*tool);
  fs::remove(library);
}

// A user's own install, without root: everything under the prefix, the rule too, and the
// install says how to put the rule where udev reads it. With a DESTDIR, the same files
// under it.
TEST(InstalledIntoOwnPrefix, KeepsEveryFileTheRuleIncludedUnderThePrefix) {
  TempDir dir;
  const fs::path prefix = dir.Path() / "home" / "user" / ".local";
  std::set<std::string> expected = kInstalledFiles;
  expected.insert("lib/udev/rules.d/60-zvflashtool.rules");
  const fs::path stage = dir.Path() / "stage";
  for (const fs::path& destdir : {fs::path(), stage}) {
    auto install = InstallBuild(dir.Path(), prefix.string(), destdir.string());
    ASSERT_TRUE(ExitedWith(install->Wait(), 0)) << install->Out() << install->Err();
    const fs::path installedPrefix = destdir.string() + prefix.string();
    // Every file the install names lies under the prefix.
    std::istringstream lines(install->Out());
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("-- Installing: ", 0) == 0 || line.rfind("-- Up-to-date: ", 0) == 0)
        EXPECT_EQ(line.find(": " + installedPrefix.string() + "/"), 13u) << line;
    }
    EXPECT_NE(install->Out().find("install it by hand"), std::string::npos) << install->Out();
    const std::set<std::string> files = FilesUnder(installedPrefix);
    for (const std::string& file : expected) EXPECT_EQ(files.count(file), 1u) << destdir << ": " << file;
  }
  // Staged, the install wrote those files and nothing else (the desktop's caches are left to
  // the system's triggers).
  EXPECT_EQ(FilesUnder(stage), Under(fs::relative(prefix, "/").string(), expected));
}

// A rule that cannot be written stops nothing else: the rest is in place, the install says
// how to put the rule in by hand, and it fails.
TEST(InstalledIntoOwnPrefix, ARuleThatCannotBeWrittenLeavesTheRestInstalled) {
  TempDir dir;
  const std::string destdir = (dir.Path() / "stage").string();
  const fs::path rules = FT_UDEV_RULES_INSTALL_DIR;
  const fs::path rulesAt = rules.is_absolute() ? rules.relative_path() : "usr" / rules;
  fs::create_directories(destdir / rulesAt / "60-zvflashtool.rules");  // a folder in the rule's place
  auto install = InstallBuild(dir.Path(), "/usr", destdir);
  EXPECT_TRUE(ExitedWith(install->Wait(), 1)) << install->Out() << install->Err();
  EXPECT_NE(install->Err().find("Everything else is installed. Install the rule by hand"), std::string::npos)
      << install->Err();
  for (const std::string& file : Under("usr", kInstalledFiles))
    EXPECT_TRUE(fs::exists(destdir / fs::path(file))) << file;
}

// Where the udev rule goes, decided when the build is configured: a project of its own
// that installs the rule as the tool's build does, configured with a pkg-config that knows
// the given udev.pc or none.
class UdevRuleInstall : public testing::Test {
 protected:
  UdevRuleInstall() {
    fs::create_directories(dir.Path() / "probe");
    fs::create_directories(dir.Path() / "pkgconfig");
    std::ofstream(dir.Path() / "probe" / "CMakeLists.txt")
        << "cmake_minimum_required(VERSION 3.20)\nproject(udev_rule_probe NONE)\n"
        << "include(\"" FT_SOURCE_DIR "/cmake/FtUdevRules.cmake\")\n"
        << "ft_install_udev_rules(\"" FT_SOURCE_DIR "/res/udev/60-zvflashtool.rules\")\n";
  }

  // The files the install wrote, under its DESTDIR.
  std::set<std::string> Install(const std::string& udevdir, const std::string& override, const std::string& prefix) {
    const fs::path pc = dir.Path() / "pkgconfig" / "udev.pc";
    fs::remove(pc);
    if (!udevdir.empty())
      std::ofstream(pc) << "udevdir=" << udevdir << "\nName: udev\nDescription: udev\nVersion: 252\n";
    const fs::path build = dir.Path() / ("build" + std::to_string(++runs_));
    const fs::path dest = dir.Path() / ("dest" + std::to_string(runs_));
    // Only the test's folder: the system's own udev.pc stays out of it.
    const std::vector<std::string> environment{"PKG_CONFIG_LIBDIR=" + (dir.Path() / "pkgconfig").string(),
                                               "PKG_CONFIG_PATH=", "DESTDIR=" + dest.string()};
    std::vector<std::string> configure{"-S", (dir.Path() / "probe").string(), "-B", build.string(), "-G", "Ninja"};
    if (!override.empty()) configure.push_back("-DFT_UDEV_RULES_DIR=" + override);
    Process configured(CMAKE_PROGRAM, configure, dir.Path(), environment, build.string() + "-configure");
    EXPECT_TRUE(ExitedWith(configured.Wait(), 0)) << configured.Out() << configured.Err();
    Process installed(CMAKE_PROGRAM, {"--install", build.string(), "--prefix", prefix}, dir.Path(), environment,
                      build.string() + "-install");
    EXPECT_TRUE(ExitedWith(installed.Wait(), 0)) << installed.Out() << installed.Err();
    return FilesUnder(dest);
  }

  TempDir dir;
  int runs_ = 0;
};

TEST_F(UdevRuleInstall, GoesWhereTheSystemsUdevReadsRulesForTheSystemsPrefixesElseUnderThePrefix) {
  const struct {
    const char* udevdir;   // in udev.pc; empty: no udev.pc
    const char* override;  // FT_UDEV_RULES_DIR
    const char* prefix;
    const char* installed;
  } cases[] = {
      {"/usr/lib/udev", "", "/usr/local", "usr/lib/udev/rules.d/60-zvflashtool.rules"},
      {"/usr/lib/udev", "", "/usr/local/", "usr/lib/udev/rules.d/60-zvflashtool.rules"},
      {"/lib/udev", "", "/usr", "lib/udev/rules.d/60-zvflashtool.rules"},
      {"", "", "/usr/local", "etc/udev/rules.d/60-zvflashtool.rules"},
      // A prefix of one's own keeps the rule: no root needed, nothing written outside it.
      {"/usr/lib/udev", "", "/home/user/.local", "home/user/.local/lib/udev/rules.d/60-zvflashtool.rules"},
      {"", "", "/opt/zvflashtool", "opt/zvflashtool/lib/udev/rules.d/60-zvflashtool.rules"},
      {"/usr/lib/udev", "", "/usr/local/zv", "usr/local/zv/lib/udev/rules.d/60-zvflashtool.rules"},
      // The build's own folder holds for every prefix; a relative one is the prefix's.
      {"/usr/lib/udev", "/etc/udev/rules.d", "/usr/local", "etc/udev/rules.d/60-zvflashtool.rules"},
      {"/usr/lib/udev", "/etc/udev/rules.d", "/opt/zv", "etc/udev/rules.d/60-zvflashtool.rules"},
      {"/usr/lib/udev", "lib/udev/rules.d", "/usr/local", "usr/local/lib/udev/rules.d/60-zvflashtool.rules"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Install(c.udevdir, c.override, c.prefix), std::set<std::string>{c.installed})
        << "udevdir " << c.udevdir << ", FT_UDEV_RULES_DIR " << c.override << ", prefix " << c.prefix;
  }
}

}  // namespace
