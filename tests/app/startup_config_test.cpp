// Start-up's configuration check: which product the firmware is for and which firmware
// is read, including the packages that must end start-up instead of being mixed with, or
// run by the engine of, another platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app/config_check.h"
#include "app/project_detection.h"
#include "core/base/console.h"
#include "support/global_log_capture.h"
#include "support/package_writer.h"
#include "support/qcom_session_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Product chooser that counts how often it is asked and returns a fixed answer. The default
// nullopt plays a cancelled choice.
class ScriptedChooser : public ProductChooser {
 public:
  explicit ScriptedChooser(std::optional<int32_t> answer = std::nullopt) : answer_(answer) {}
  std::optional<int32_t> ChooseProduct() override {
    ++asked;
    return answer_;
  }
  int asked = 0;

 private:
  std::optional<int32_t> answer_;
};

// Package file chooser that always returns an empty path, as a cancelled dialog would, and counts
// how often it is asked.
class CancelledPackageChoice : public PackageFileChooser {
 public:
  std::string ChooseFile(const FileDialogRequest&) override {
    ++asked;
    return {};
  }
  int asked = 0;
};

// A working folder, as the tool finds it when it starts there.
struct WorkingFolder {
  // Member order matters: path is built from dir, which is declared first. config holds a pointer
  // to packageChooser, which is declared before config and so outlives it. The folder is created
  // before the provider sees it as the current folder.
  explicit WorkingFolder(const std::string& name) : path(dir.Path() / name) {
    fs::create_directories(path);
    config = std::make_unique<ConfigProvider>(
        ConfigEnvironment{.currentDir = path.string(), .chooser = &packageChooser});
  }
  TempDir dir;
  fs::path path;
  CancelledPackageChoice packageChooser;
  std::unique_ptr<ConfigProvider> config;
};

// The result is the field before the first underscore, capped at eight characters, so
// "123456789_x" gives "12345678". A code shorter than five characters gives an empty string, so
// "4711" gives "".
TEST(NormalizeProjectCode, TakesTheFirstFieldOrTheFirstEightCharacters) {
  const struct {
    const char* name;
    const char* code;
  } cases[] = {
      {"47312T_V1.0.zvpi", "47312T"}, {"47411Pro_global", "47411Pro"}, {"123456789_x", "12345678"},
      {"47113", "47113"},             {"4711", ""},                    {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeProjectCode(c.name), c.code) << c.name;
}

// One config is reused, so the second success overwrites mProjectId. A well-formed code that names
// no product, such as "47999_x", fails just like "tools".
TEST(DetectProjectFromName, TheLongestPrefixThatNamesAProductWins) {
  ConfigProvider config(ConfigEnvironment{.currentDir = "/tmp"});
  EXPECT_TRUE(DetectProjectFromName(config, "47312T_x"));
  EXPECT_EQ(config.mProjectId, 0x20005);
  EXPECT_TRUE(DetectProjectFromName(config, "47113_V2.zvpi"));
  EXPECT_EQ(config.mProjectId, 0x10001);
  EXPECT_FALSE(DetectProjectFromName(config, "tools"));
  EXPECT_FALSE(DetectProjectFromName(config, "47999_x"));
}

TEST(DetectProject, AVendorToolFolderIsSkippedForTheFolderAboveIt) {
  GlobalLogCapture log;
  // The tool folder name qfil names no product, so detection moves up to "47223_build" and the
  // chooser is never asked.
  WorkingFolder folder("47223_build/qfil");
  ScriptedChooser chooser;
  {
    ScopedConsoleCapture console;
    EXPECT_TRUE(DetectProject(*folder.config, chooser));
  }
  EXPECT_EQ(folder.config->mProjectId, 0x20003);
  EXPECT_EQ(chooser.asked, 0);
  // The log must show path detection first, then the product name it settled on.
  ExpectLinesInOrder(log.StopAndRead(), {"Detect Project From Path", "Current Project: Zorvane Cedar Max"});
}

TEST(DetectProject, AFolderWithoutAProductAsksTheUserAndACancelEndsStartUp) {
  GlobalLogCapture log;
  WorkingFolder folder("tools");
  ScriptedChooser cancel;
  {
    ScopedConsoleCapture console;
    // With the chooser cancelled, detection fails after asking once; the same folder is then
    // detected again with a chooser that answers.
    EXPECT_FALSE(DetectProject(*folder.config, cancel));
  }
  EXPECT_EQ(cancel.asked, 1);
  ExpectLinesInOrder(log.StopAndRead(), {"Select Project was Cancelled"});

  ScriptedChooser choose(0x10002);
  ScopedConsoleCapture console;
  EXPECT_TRUE(DetectProject(*folder.config, choose));
  // The chosen id is stored as it was given.
  EXPECT_EQ(folder.config->mProjectId, 0x10002);
}

TEST(CheckConfig, AQualcommVendorFolderIsReadAsBulk) {
  WorkingFolder folder("47113_fw");
  StandardFirmware().WriteVendorFolder(folder.path);
  ScriptedChooser chooser;
  ScopedConsoleCapture console;
  const ConfigCheckResult result = CheckConfig(*folder.config, chooser);
  EXPECT_TRUE(result.ok);
  // A vendor folder with no package is read as bulk, and its raw program partition table must be
  // filled.
  EXPECT_EQ(folder.config->mImageType, IMAGE_TYPE_BULK);
  EXPECT_FALSE(folder.config->mRawProgramConfig.PartitionTable.empty());
}

TEST(CheckConfig, APackageNamedForTheProductIsDetectedFromItsFileName) {
  GlobalLogCapture log;
  WorkingFolder folder("downloads");
  const fs::path package = StandardFirmware().WritePackage(folder.path);
  // The folder name "downloads" names no product, so after the rename only the package's file name
  // can supply the product; the log confirms detection came from the file.
  fs::rename(package, folder.path / "47113_V2.zvpi");
  ScriptedChooser chooser;
  ScopedConsoleCapture console;
  EXPECT_TRUE(CheckConfig(*folder.config, chooser).ok);
  EXPECT_EQ(folder.config->mImageType, IMAGE_TYPE_PACKAGE);
  EXPECT_EQ(folder.config->mProjectId, 0x10001);
  ExpectLinesInOrder(log.StopAndRead(), {"Detect Project From File"});
}

// Each of these must end start-up with the parsing message, not run on a mixed or
// foreign partition model.
TEST(CheckConfig, FirmwareThatCannotServeTheProjectEndsStartUp) {
  struct Case {
    const char* what;
    const char* folderName;
    std::function<void(const fs::path&)> write;
  };
  // In each case the firmware exists, but it is unreadable, or it is Qualcomm firmware in a folder
  // that names a MediaTek product.
  const Case cases[] = {
      {"a package that is there but cannot be read, beside a vendor folder", "47113_fw",
       [](const fs::path& at) {
         StandardFirmware().WriteVendorFolder(at);
         std::ofstream(at / "broken.zvpi") << "not a package";
       }},
      {"a Qualcomm package in a MediaTek product's folder", "47211_fw",
       [](const fs::path& at) { StandardFirmware().WritePackage(at); }},
      {"a Qualcomm vendor folder for a MediaTek product", "47211_fw",
       [](const fs::path& at) { StandardFirmware().WriteVendorFolder(at); }},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh working folder, so no case sees another case's files.
    WorkingFolder folder(c.folderName);
    c.write(folder.path);
    ScriptedChooser chooser;
    ScopedConsoleCapture console;
    const ConfigCheckResult result = CheckConfig(*folder.config, chooser);
    EXPECT_FALSE(result.ok) << c.what;
    // Every case must end with the same parsing failure text.
    EXPECT_EQ(result.errorText, kConfigParsingFailText) << c.what;
  }
}

TEST(CheckConfig, ACancelledChoiceAmongSeveralPackagesFallsBackToTheVendorFolder) {
  WorkingFolder folder("47113_fw");
  StandardFirmware().WriteVendorFolder(folder.path);
  const fs::path package = StandardFirmware().WritePackage(folder.path);
  // With two packages the package dialog is opened; this folder's chooser returns an empty path,
  // so the check falls back to the vendor folder and reads bulk.
  fs::copy_file(package, folder.path / "second.zvpi");
  ScriptedChooser chooser;
  ScopedConsoleCapture console;
  EXPECT_TRUE(CheckConfig(*folder.config, chooser).ok);
  EXPECT_EQ(folder.config->mImageType, IMAGE_TYPE_BULK);
}

TEST(CheckConfig, ThePackageTheToolWasStartedWithIsOpenedAmongSeveralWithoutAsking) {
  WorkingFolder folder("47113_fw");
  const fs::path package = StandardFirmware().WritePackage(folder.path);
  std::ofstream(folder.path / "47113_old.zvpi") << "not a package";
  // The start package is opened directly, so the unreadable 47113_old.zvpi beside it never
  // triggers the package dialog.
  folder.config->SetStartPackage(package.string());
  ScriptedChooser chooser;
  ScopedConsoleCapture console;
  EXPECT_TRUE(CheckConfig(*folder.config, chooser).ok);
  EXPECT_EQ(folder.packageChooser.asked, 0);
  EXPECT_EQ(folder.config->mImageType, IMAGE_TYPE_PACKAGE);
  EXPECT_EQ(folder.config->mPackageFilePath, package.string());

  // A package from elsewhere does not answer for this folder's packages.
  WorkingFolder other("47113_other");
  StandardFirmware().WritePackage(other.path);
  std::ofstream(other.path / "47113_old.zvpi") << "not a package";
  // The start package lies in the first folder, not in this one, so this folder's two packages
  // still open the dialog once. Only that count is checked; the result is ignored.
  other.config->SetStartPackage(package.string());
  CheckConfig(*other.config, chooser);
  EXPECT_EQ(other.packageChooser.asked, 1);
}

}  // namespace
