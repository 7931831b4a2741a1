// The file names of a firmware description checked in bulk give exactly what the single
// check gives, whatever order the names come in: links out of the folder (as a sub-folder
// or as the file itself), "..", absolute names and names too long are refused, and the
// verdict kept for a sub-folder never lets a later name through.
#include "package/firmware_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/safe_path.h"
#include "support/temp_dir.h"

TEST(FirmwarePaths, GiveWhatTheSingleCheckGivesInEveryOrder) {
  TempDir dir;
  namespace fs = std::filesystem;
  const fs::path fw = dir.Path() / "fw";
  fs::create_directories(fw / "images" / "modem");
  dir.WriteFile("fw/images/boot.img", "x");
  dir.WriteFile("outside.bin", "secret");
  fs::create_directory_symlink(dir.Path(), fw / "out");
  fs::create_symlink(dir.Path() / "outside.bin", fw / "images" / "leak.img");
  fs::create_symlink(fw / "images" / "boot.img", fw / "images" / "alias.img");
  const std::string folder = fw.string() + "/";
  const std::vector<std::string> names = {
      "images/boot.img", "images/leak.img", "images/alias.img", "images/missing.img", "images/modem/NON-HLOS.bin",
      "out/outside.bin", "out/missing.bin", "system.img",       "../outside.bin",     "images/../../outside.bin",
      "/etc/passwd",     "images\\..\\..\\x", "a\\b",           std::string(400, 'a'), "images/" + std::string(300, 'b'),
      "images/.",        "images/..",         "images/",        "missing/dir/file"};
  const std::vector<std::vector<std::string>> orders = {names, std::vector<std::string>(names.rbegin(), names.rend())};
  for (const auto& order : orders) {
    FirmwarePaths paths(folder);
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& name : order) EXPECT_EQ(paths.Inside(name), PathInsideFolder(folder, name)) << name;
    }
  }
  FirmwarePaths paths(folder);
  EXPECT_EQ(paths.Inside("images/boot.img"), folder + "images/boot.img");
  EXPECT_EQ(paths.Inside("images/leak.img"), "");
  EXPECT_EQ(paths.Inside("out/missing.bin"), "");
}
