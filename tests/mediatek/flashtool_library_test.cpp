// The vendor library as the MediaTek engine loads it: the ten functions of the file it is
// given, one table per file, one clear text when the file is missing or lacks a function,
// and no session prepared without a library.
#include "mediatek/flashtool_library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mediatek/class_spfl.h"
#include "platform/platform_paths.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/scoped_env.h"
#include "support/session_config.h"
#include "support/temp_dir.h"

namespace {

TEST(FlashToolLibrary, TheStandInLoadsOnceWithTheFunctionsOfItsFile) {
  StandInRoot root;
  const FlashToolLoadResult loaded = LoadFlashToolLibrary(StandInLibraryPath());
  ASSERT_NE(loaded.library, nullptr) << loaded.errorText;
  EXPECT_TRUE(loaded.errorText.empty());
  // The table's functions are the stand-in's: it counts what they did.
  EXPECT_EQ(loaded.library->flashtool_startup(0), 0);
  const int session = loaded.library->flashtool_create_session();
  EXPECT_NE(session, 0);
  EXPECT_EQ(loaded.library->flashtool_destroy_session(session), 0);
  EXPECT_EQ(loaded.library->flashtool_cleanup(), 0);
  EXPECT_EQ(root.Counts().startups, 1);
  EXPECT_EQ(root.Counts().cleanups, 1);
  ExpectLibraryReleased(root);

  EXPECT_EQ(LoadFlashToolLibrary(StandInLibraryPath()).library, loaded.library);
}

TEST(FlashToolLibrary, AMissingFileOrFunctionGivesNoTableAndSaysWhy) {
  struct Case {
    std::string path;
    std::vector<std::string> said;
  };
  const std::string nowhere = "/nonexistent/zvflashtool/libflashtool.so";
  for (const Case& c : std::vector<Case>{
           {nowhere, {nowhere, "MediaTek phones need the vendor's download library, which this tool does not include",
                      "ZVFLASHTOOL_VENDOR_LIBRARY"}},
           {FLASHTOOL_LACKING_CLEANUP, {FLASHTOOL_LACKING_CLEANUP, "lacks flashtool_cleanup"}},
           // Refused at once, not when a phone's run first reaches the call.
           {FLASHTOOL_UNRESOLVED, {FLASHTOOL_UNRESOLVED, "zv_fixture_function_no_library_has",
                                   "MediaTek phones need the vendor's download library"}},
       }) {
    const FlashToolLoadResult loaded = LoadFlashToolLibrary(c.path);
    EXPECT_EQ(loaded.library, nullptr) << c.path;
    for (const std::string& part : c.said) EXPECT_NE(loaded.errorText.find(part), std::string::npos) << loaded.errorText;
    EXPECT_EQ(loaded.errorText.find('\n'), std::string::npos) << "one message: " << loaded.errorText;
  }
}

// The current folder for the scope.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::filesystem::path& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

// A name without a folder (as $ZVFLASHTOOL_VENDOR_LIBRARY may give it) is a file in the
// current folder, as for any file a program is given; the loader's own search by name (its
// library path, the libraries the process holds already) never supplies another library.
TEST(FlashToolLibrary, ABareNameIsAFileOfTheCurrentFolderNeverOneTheLoaderFindsByName) {
  ASSERT_NE(LoadFlashToolLibrary(StandInLibraryPath()).library, nullptr) << "the loader now knows it by name";
  const std::string bare = std::filesystem::path(StandInLibraryPath()).filename().string();
  const TempDir folder;
  const ScopedCurrentFolder inFolder(folder.Path());

  const FlashToolLoadResult none = LoadFlashToolLibrary(bare);
  EXPECT_EQ(none.library, nullptr);
  EXPECT_NE(none.errorText.find("cannot be loaded from " + bare), std::string::npos) << none.errorText;

  std::filesystem::copy_file(FLASHTOOL_LACKING_CLEANUP, folder.Path() / bare);
  const FlashToolLoadResult there = LoadFlashToolLibrary(bare);
  EXPECT_EQ(there.library, nullptr);
  EXPECT_NE(there.errorText.find("lacks flashtool_cleanup"), std::string::npos)
      << "the file of the current folder was loaded: " << there.errorText;
}

TEST(FlashToolLibrary, IsTakenFromBesideTheInstalledProgramUnlessTheVariableNamesAFile) {
  {
    ScopedEnv unset(kFlashToolLibraryVariable, std::nullopt);
    const std::filesystem::path program = ExecutableFolder();
    EXPECT_EQ(FlashToolLibraryPath(), (program.parent_path() / "lib" / "libflashtool.so").string());
  }
  ScopedEnv named(kFlashToolLibraryVariable, "/opt/vendor/libflashtool.so");
  EXPECT_EQ(FlashToolLibraryPath(), "/opt/vendor/libflashtool.so");
}

TEST(FlashToolLibrary, NoSessionIsPreparedWithoutALibrary) {
  MtkSessionEnvironment env;
  SmallMtkFirmware().WriteVendorFolder(env.dir.Path() / "fw");
  ASSERT_TRUE(env.LoadVendorFolder(env.dir.Path() / "fw"));
  RunShared shared = SessionShared();
  ClassSPFL with;
  EXPECT_EQ(with.Init(env.description.get(), nullptr, 0, env.Plan(), shared), 0);
  shared.flashTool = nullptr;
  ClassSPFL without;
  EXPECT_EQ(without.Init(env.description.get(), nullptr, 0, env.Plan(), shared), kSpflFail);
  EXPECT_EQ(without.InitResult(), kSpflFail);
}

}  // namespace
