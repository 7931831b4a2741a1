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
