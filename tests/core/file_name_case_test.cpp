/*
 * Checks FindCaseVariant, which returns the existing relative path when a name differs only in
 * letter case in any component, and CaseVariantHint, which turns such a find into a one-line
 * message.
 */
#include "core/base/file_name_case.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(FindCaseVariant, FindsANameThatDiffersOnlyInLetterCase) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "Download_Agent");
  dir.WriteFile("Download_Agent/Flash.xml");
  dir.WriteFile("RawProgram0.xml");
  dir.WriteFile("patch0.xml");
  // An empty result means either the exact name exists or no name matches even ignoring case.
  const std::pair<std::string, std::string> cases[] = {
      {"rawprogram0.xml", "RawProgram0.xml"},
      {"download_agent/flash.xml", "Download_Agent/Flash.xml"},
      {"Download_Agent/flash.xml", "Download_Agent/Flash.xml"},
      {"patch0.xml", ""},  // the exact name exists
      {"patch1.xml", ""},  // nothing like it
      {"download_agent/da.bin", ""},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(FindCaseVariant(dir.Path(), name), want) << name;
  EXPECT_EQ(CaseVariantHint(dir.Path(), "rawprogram0.xml"),
            "Found RawProgram0.xml instead of rawprogram0.xml: file names are case-sensitive\n");
  EXPECT_EQ(CaseVariantHint(dir.Path(), "patch1.xml"), "");
}
