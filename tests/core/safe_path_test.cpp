/*
 * Tests the path helpers. SafePathComponent turns any text into one harmless path component, and
 * SafeFileName also fits the name into 255 bytes with room for the temporary suffix.
 * PathInsideFolder returns folder plus name only when the name stays inside the folder, and an
 * empty string otherwise.
 */
#include "core/base/safe_path.h"

#include <gtest/gtest.h>

#include "core/base/whole_file.h"
#include "support/temp_dir.h"

TEST(SafePathComponent, KeepsOneHarmlessComponent) {
  // Separators, NUL and tabs become '_', but the dots stay, since ".._.._etc_passwd" is one plain
  // name. Empty, "." and ".." become "_", and non-ASCII text is kept.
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
  // The input is 400 bytes. It is cut to 254, which is exactly 127 whole characters.
  for (int i = 0; i < 200; ++i) name += "é";  // two bytes each
  std::string out = SafePathComponent(name);
  EXPECT_EQ(out.size(), 254u);
  EXPECT_EQ(out, name.substr(0, 254));
}

// Whatever the tool adds for its temporary file, the name still fits in 255 bytes, and a
// long name keeps its start and its end.
TEST(SafeFileName, LeavesRoomForTheTemporarySuffixAndKeepsBothEnds) {
  const std::string label(250, 'L');
  const std::string product(240, 'p');
  struct Case {
    std::string start, middle, end;
  };
  const Case cases[] = {
      {"ReadBack_ttyUSB0_0x12345678_", label, "_boot.img"},
      {"ReadBack_ttyUSB0_0x12345678_", label, "_2.img"},
      {"ttyACM3_", product, "_DeviceStatus.txt"},
      {"ReadBack_ttyACM3_", product, "_boot_a.bin"},
  };
  for (const Case& c : cases) {
    const std::string out = SafeFileName(c.start + c.middle + c.end);
    // For these ASCII names the output plus the suffix is exactly 255 bytes, taken out of the
    // middle part.
    EXPECT_EQ(out.size() + kWholeFileSuffixBytes, 255u) << out;
    EXPECT_TRUE(out.starts_with(c.start)) << out;
    EXPECT_TRUE(out.ends_with(c.end)) << out;
  }
  // Short names are unchanged apart from the same character replacement as SafePathComponent.
  EXPECT_EQ(SafeFileName("ReadBack_ttyUSB0_boot.img"), "ReadBack_ttyUSB0_boot.img");
  EXPECT_EQ(SafeFileName("../x/DeviceStatus.txt"), ".._x_DeviceStatus.txt");
  EXPECT_EQ(SafeFileName(""), "_");
}

TEST(SafeFileName, CutsOnCharacterBoundaries) {
  std::string name;
  // The input is 600 bytes. The extra 'x' moves the characters to odd offsets, so a cut at a fixed
  // byte count would split one. The 253 lower bound allows up to one byte dropped at each cut.
  for (int i = 0; i < 300; ++i) name += "é";  // two bytes each
  for (const std::string& text : {name, "x" + name, name + "x"}) {
    const std::string out = SafeFileName(text);
    EXPECT_LE(out.size() + kWholeFileSuffixBytes, 255u);
    EXPECT_GE(out.size() + kWholeFileSuffixBytes, 253u);
    EXPECT_TRUE(text.starts_with(out.substr(0, 100))) << "a whole character at the start";
    EXPECT_TRUE(text.ends_with(out.substr(out.size() - 90))) << "a whole character at the end";
    // Walks the output: an 'x' is skipped, and every other position must start a complete two-byte
    // character.
    for (size_t i = 0; i + 1 < out.size(); ++i) {
      if (out[i] == 'x') continue;
      ASSERT_EQ(out.compare(i, 2, "é"), 0) << "a character cut apart at " << i;
      ++i;
    }
  }
}

TEST(PathInsideFolder, AllowsSubFoldersAndRefusesEveryWayOut) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "fw" / "sub");
  // "up" leads out to the parent folder, while "in" stays inside fw.
  std::filesystem::create_directory_symlink(dir.Path(), dir.Path() / "fw" / "up");        // out of the folder
  std::filesystem::create_directory_symlink(dir.Path() / "fw" / "sub", dir.Path() / "fw" / "in");  // within it
  const std::string folder = (dir.Path() / "fw").string() + "/";
  // A name may point to something that does not exist yet. Backslash is an ordinary character
  // here. Any name that resolves to the folder itself, above it, to an absolute path, through
  // "up", or that contains NUL is refused.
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
    // An accepted name is returned as folder + name unchanged, not as a resolved path.
    EXPECT_EQ(PathInsideFolder(folder, name), inside ? folder + name : "") << name;
  }
}
