#include "core/base/safe_path.h"

#include <gtest/gtest.h>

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
