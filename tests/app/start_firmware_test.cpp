// Which firmware the tool starts on: the folder or package it was given, the current
// folder, or the folder the user chooses when there is no firmware where it starts.
#include "app/start_firmware.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/project_detection.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class ScriptedFolderChooser : public FirmwareFolderChooser {
 public:
  explicit ScriptedFolderChooser(std::optional<std::string> answer = std::nullopt) : answer_(std::move(answer)) {}
  std::optional<std::string> ChooseFolder(const std::string& startIn) override {
    asked.push_back(startIn);
    return answer_;
  }
  std::vector<std::string> asked;  // where each question opened

 private:
  std::optional<std::string> answer_;
};

class StartFolders : public testing::Test {
 protected:
  StartFolders() : root(fs::canonical(dir.Path())) {
    for (const char* name : {"home", "47113_fw", "downloads", "empty", "shared", "desk"})
      fs::create_directories(root / name);
    std::ofstream(root / "47113_fw" / "rawprogram0.xml") << "<data />";
    std::ofstream(root / "downloads" / "firmware.zvpi") << "package";
    std::ofstream(root / "downloads" / "older.zvpi") << "package";
    std::ofstream(root / "downloads" / "NEW.ZVPI") << "package";
    std::ofstream(root / "downloads" / "notes.txt") << "notes";
    std::ofstream(root / "shared" / "47113_V2.zvpi") << "package";
    std::ofstream(root / "shared" / "image.bin") << "package under another name";
    // Links in the downloads folder to packages kept elsewhere.
    fs::create_symlink(root / "shared" / "47113_V2.zvpi", root / "downloads" / "47113_V2.zvpi");
    fs::create_symlink(root / "shared" / "image.bin", root / "downloads" / "linked.zvpi");
    fs::create_symlink(root / "shared" / "47113_V2.zvpi", root / "downloads" / "linked.txt");
    fs::create_directory_symlink(root / "downloads", root / "desk" / "dl");
  }
  std::string At(const std::string& name) const { return (root / name).string(); }

  TempDir dir;
  fs::path root;
};

TEST_F(StartFolders, TheArgumentOrElseTheCurrentFolderIsTheFirmwareWhenItHoldsSome) {
  const struct {
    std::vector<std::string> arguments;
    std::string currentDir;
    std::string folder;
    std::string package;
  } cases[] = {
      {{}, "47113_fw", "47113_fw", ""},
      {{At("47113_fw")}, "home", "47113_fw", ""},
      {{"../47113_fw/"}, "home", "47113_fw", ""},
      {{At("downloads/firmware.zvpi")}, "home", "downloads", "downloads/firmware.zvpi"},
      {{"older.zvpi"}, "downloads", "downloads", "downloads/older.zvpi"},
      // The package named is the one opened, in whatever letter case its name is.
      {{"NEW.ZVPI"}, "downloads", "downloads", "downloads/NEW.ZVPI"},
      // A link to a package elsewhere is opened where it lies, under its own name: the
      // working folder is the one the user named.
      {{"47113_V2.zvpi"}, "downloads", "downloads", "downloads/47113_V2.zvpi"},
      {{"linked.zvpi"}, "downloads", "downloads", "downloads/linked.zvpi"},
      // The folder through a link is the folder itself.
      {{"dl/older.zvpi"}, "desk", "downloads", "downloads/older.zvpi"},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.arguments) + " in " + c.currentDir;
    ScriptedFolderChooser chooser;
    const StartFirmwareChoice choice = ChooseStartFirmware(c.arguments, At(c.currentDir), chooser);
    ASSERT_TRUE(choice.firmware) << what << ": " << choice.errorText;
    EXPECT_EQ(choice.firmware->folder, At(c.folder)) << what;
    EXPECT_EQ(choice.firmware->package, c.package.empty() ? "" : At(c.package)) << what;
    EXPECT_TRUE(chooser.asked.empty()) << what;
  }
}

TEST_F(StartFolders, WithoutFirmwareTheUserChoosesTheFolderWhichStandsAsChosen) {
  const struct {
    std::vector<std::string> arguments;
    std::string chosen;
  } cases[] = {
      {{}, "47113_fw"},
      {{At("empty")}, "47113_fw"},
      // The user knows best: a folder of vendor files under another name goes on to the
      // product chooser.
      {{}, "empty"},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.arguments) + " choosing " + c.chosen;
    ScriptedFolderChooser chooser(At(c.chosen));
    const StartFirmwareChoice choice = ChooseStartFirmware(c.arguments, At("home"), chooser);
    ASSERT_TRUE(choice.firmware) << what << ": " << choice.errorText;
    EXPECT_EQ(choice.firmware->folder, At(c.chosen)) << what;
    EXPECT_EQ(chooser.asked, std::vector<std::string>{c.arguments.empty() ? At("home") : At("empty")}) << what;
  }
}

TEST_F(StartFolders, ACancelledChoiceEndsTheStartWithOneMessage) {
  ScriptedFolderChooser cancel;
  const StartFirmwareChoice choice = ChooseStartFirmware({}, At("home"), cancel);
  EXPECT_FALSE(choice.firmware);
  EXPECT_EQ(cancel.asked.size(), 1u);
  EXPECT_EQ(choice.errorText, At("home") +
                                  " holds no firmware, and no other folder was chosen.\n"
                                  "Start zvflashtool with a firmware folder or a .zvpi package file.");
  EXPECT_TRUE(fs::is_empty(root / "home"));
}

TEST_F(StartFolders, ArgumentsThatNameNoFirmwareAreRefusedWithoutAsking) {
  const struct {
    std::vector<std::string> arguments;
    std::string errorStart;
  } cases[] = {
      {{"gone"}, "Cannot open gone: no such folder or file.\n"},
      {{At("47113_fw"), At("downloads")}, "One firmware folder or package file at a time.\n"},
      // A file that is no package is not taken for its folder's package.
      {{"../downloads/notes.txt"}, "../downloads/notes.txt is neither a firmware folder nor a .zvpi package file.\n"},
      {{At("47113_fw/rawprogram0.xml")},
       At("47113_fw/rawprogram0.xml") + " is neither a firmware folder nor a .zvpi package file.\n"},
      {{"../downloads/linked.txt"}, "../downloads/linked.txt is neither a firmware folder nor a .zvpi package file.\n"},
  };
  for (const auto& c : cases) {
    ScriptedFolderChooser chooser(At("47113_fw"));
    const StartFirmwareChoice choice = ChooseStartFirmware(c.arguments, At("home"), chooser);
    EXPECT_FALSE(choice.firmware) << c.errorStart;
    EXPECT_EQ(choice.errorText.rfind(c.errorStart, 0), 0u) << choice.errorText;
    EXPECT_TRUE(chooser.asked.empty()) << c.errorStart;
  }
}

// A vendor folder under a name of its own is firmware too: the product chooser asks which
// product it is for, with no folder dialog before it.
TEST_F(StartFolders, AVendorFolderUnderAnotherNameIsTakenWithoutAsking) {
  for (const char* file : {"rawprogram_unsparse0.xml", "patch0.xml", "download_agent/flash.xml"}) {
    TempDir release;
    fs::create_directories((release.Path() / file).parent_path());
    std::ofstream(release.Path() / file) << "<data />";
    ScriptedFolderChooser chooser;
    const StartFirmwareChoice choice = ChooseStartFirmware({release.Path().string()}, At("home"), chooser);
    ASSERT_TRUE(choice.firmware) << file << ": " << choice.errorText;
    EXPECT_EQ(choice.firmware->folder, fs::canonical(release.Path()).string()) << file;
    EXPECT_TRUE(chooser.asked.empty()) << file;
  }
}

// Where there is firmware to start from: a package in any letter case, a project information
// file, a vendor folder's description files, or a folder name (past the vendor tool
// folders) that names a product.
TEST(HoldsFirmware, WhereThereIsFirmwareToStartFrom) {
  TempDir dir;
  const struct {
    const char* folder;
    const char* file;  // written in the folder, or nullptr
    bool holds;
  } cases[] = {
      {"downloads", "firmware.zvpi", true},
      {"build", "project_info.xml", true},
      {"47113_fw", nullptr, true},
      {"47223_build/qfil", nullptr, true},
      {"47223_build/tools", nullptr, false},
      {"home", "notes.txt", false},
      {"home2", "B.ZVPI", true},
      {"4711_short", nullptr, false},
      {"release_v2", "rawprogram_unsparse_all_no_persist.xml", true},
      {"release_v3", "patch_all.xml", true},
      {"release_v4", "download_agent/flash.xml", true},
      {"release_v5", "flash.xml", false},
      {"release_v6", "rawprogram0.txt", false},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir.Path() / c.folder;
    fs::create_directories(folder);
    if (c.file) {
      fs::create_directories((folder / c.file).parent_path());
      std::ofstream(folder / c.file) << "x";
    }
    EXPECT_EQ(HoldsFirmware(folder.string()), c.holds) << c.folder;
    EXPECT_EQ(HoldsFirmware(folder.string() + "/"), c.holds) << c.folder << "/";
  }
  EXPECT_FALSE(HoldsFirmware((dir.Path() / "47113_gone").string()));
}

}  // namespace
