/*
 * Checks that the main window title is the version as v<major>.<minor>.0.0, followed by "_" and
 * the postfix only when the package has a postfix and it is not empty.
 */
#include "app/window_title.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowTitle, TheVersionAndThePackagesPostfix) {
  VersionInfoStruct version;
  version.Major = 2;
  version.Minor = 20;
  const struct {
    bool hasPostfix;
    std::string postfix;
    std::string title;
  } cases[] = {
      {true, "EU", "Zorvane For Flash v2.20.0.0_EU"},
      {false, "EU", "Zorvane For Flash v2.20.0.0"},  // the package names no postfix
      {true, "", "Zorvane For Flash v2.20.0.0"},     // an empty one adds no "_"
  };
  for (const auto& c : cases) EXPECT_EQ(MainWindowTitle(version, c.hasPostfix, c.postfix), c.title);
}

}  // namespace
