#include "core/base/safe_path.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(SafePathComponent, KeepsOneHarmlessComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"boot.img", "boot.img"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a\\b", "a_b"},
      {"", "_"},
      {".", "_"},
      {"..", "_"},
      {std::string("x\0y", 3), "x_y"},
      {"tab\there", "tab_here"},
      {"модем", "модем"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SafePathComponent(in), want) << in;
}

TEST(SafePathComponent, CutsLongNamesOnACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "é";  // two bytes each
  std::string out = SafePathComponent(name);
  EXPECT_EQ(out.size(), 254u);
  EXPECT_EQ(out, name.substr(0, 254));
}

TEST(PathInsideFolder, AllowsSubFoldersAndRefusesEveryWayOut) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "fw" / "sub");
  std::filesystem::create_directory_symlink(dir.Path(), dir.Path() / "fw" / "up");        // out of the folder
  std::filesystem::create_directory_symlink(dir.Path() / "fw" / "sub", dir.Path() / "fw" / "in");  // within it
  const std::string folder = (dir.Path() / "fw").string() + "/";
  const std::pair<std::string, bool> cases[] = {
      {"boot.img", true},
      {"sub/boot.img", true},
      {"sub/deeper/not-yet-there.img", true},
      {"in/boot.img", true},
      {"sub\\boot.img", true},  // one odd name in the folder
      {"./boot.img", true},
      {"", false},
      {".", false},
      {"sub/..", false},
      {"../fw/boot.img", false},
      {"sub/../../x", false},
      {"..\\x", false},
      {"/etc/passwd", false},
      {"up/secret", false},
      {"up", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& [name, inside] : cases) {
    EXPECT_EQ(PathInsideFolder(folder, name), inside ? folder + name : "") << name;
  }
}
