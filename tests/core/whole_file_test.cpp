// The one writer of files that must be complete: never through a planted link, nothing
// under the final name unless the whole file is, and no temporary files left for good.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/base/whole_file.h"
#include "support/external_tool.h"
#include "support/planted_link.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

bool Write(const fs::path& path, const std::string& text) {
  return WriteWholeFile(path.string(), {{text.data(), text.size()}}) == WholeFileResult::kWritten;
}

TEST(WholeFile, ALinkPlantedAtTheFinalNameIsReplacedAndItsTargetKept) {
  TempDir dir;
  const PlantedLink link(dir.Path() / "report.txt");
  ASSERT_TRUE(Write(link.At(), "the report\n"));
  EXPECT_TRUE(link.OutsideUntouched());
  EXPECT_TRUE(link.Replaced());
  EXPECT_EQ(Text(link.At()), "the report\n");
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"report.txt"});
}

// Another program (the vendor library) writes the temporary file by name; someone swaps
// the name for a link in the meantime.
TEST(WholeFile, ATemporaryNameSwappedForALinkNeverTakesTheFinalName) {
  TempDir dir;
  const fs::path path = dir.Path() / "ReadBack_boot.img";
  WholeFileWriter file(path.string());
  ASSERT_TRUE(file.Create());
  fs::remove(file.TemporaryPath());
  const PlantedLink link(file.TemporaryPath());
  EXPECT_FALSE(file.Commit());
  EXPECT_TRUE(link.OutsideUntouched());
  EXPECT_TRUE(Names(dir.Path()).empty()) << "neither the final name nor the link remains";
}

TEST(WholeFile, AWriterDroppedBeforeCommitLeavesNothing) {
  TempDir dir;
  {
    WholeFileWriter file((dir.Path() / "ReadBack_boot.img").string());
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.Write("half", 4));
  }
  EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST(WholeFile, ANewWriterRemovesOnlyTheLeftoversOfItsOwnName) {
  TempDir dir;
  const fs::path path = dir.Path() / "ReadBack_boot.img";
  for (const char* leftover : {".part-AbC123", ".part-z9Z9z9", ".part"}) dir.WriteFile(path.filename().string() + leftover, "partial");
  const PlantedLink plantedLeftover(dir.Path() / "ReadBack_boot.img.part-Link00");
  const std::set<std::string> others = {"ReadBack_boot.img.part-AbC12", "ReadBack_boot.img.part-AbC1234",
                                        "ReadBack_boot.img.partial",    "ReadBack_boot.img.part-AbC_23",
                                        "ReadBack_boot.im.part-AbC123", "XReadBack_boot.img.part-AbC123"};
  for (const std::string& name : others) dir.WriteFile(name, "not ours");

  ASSERT_TRUE(Write(path, "whole"));
  std::set<std::string> expected = others;
  expected.insert(path.filename().string());
  EXPECT_EQ(Names(dir.Path()), expected);
  EXPECT_TRUE(plantedLeftover.OutsideUntouched());
}

TEST(WholeFile, AFailedCreateSaysWhyAndLeavesNothing) {
  TempDir dir;
  errno = 0;
  EXPECT_EQ(WriteWholeFile((dir.Path() / "missing" / "report.txt").string(), {{"x", 1}}), WholeFileResult::kOpenFailed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(Names(dir.Path()).empty());
}

// A writer killed in the middle of its file, then a writer of the same name that
// completes: only the complete file remains.
TEST(WholeFileDeathTest, AKilledWriterLeavesOnlyTheNextWritersCompleteFile) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's folder
  TempDir dir;
  const fs::path path = dir.Path() / "ReadBack_userdata.img";
  EXPECT_EXIT(
      {
        WholeFileWriter file(path.string());
        if (file.Create() && file.Write("the first half", 14)) raise(SIGKILL);
        _exit(1);
      },
      testing::KilledBySignal(SIGKILL), "");
  ASSERT_EQ(Names(dir.Path()).size(), 1u) << "the killed writer's temporary file";
  EXPECT_FALSE(fs::exists(path));

  ASSERT_TRUE(Write(path, "the whole file"));
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{path.filename().string()});
  EXPECT_EQ(Text(path), "the whole file");
}

}  // namespace
