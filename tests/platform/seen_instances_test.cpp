/*
 * Tests SeenInstanceStore, which keeps one line per USB id and port location in a tab-separated
 * file inside the folder it is given. Note adds or updates a line and reports success; Load reads
 * the lines back in file order and skips any it cannot parse. Writes refuse texts that would break
 * the line format or leave the device tree, and must not write through symbolic links placed at
 * the file or at guessable temporary names beside it.
 */
#include "platform/seen_instances.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace {

std::string Text(const std::string& path) {
  std::stringstream s;
  s << std::ifstream(path).rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::vector<SeenInstance>& all) {
  std::vector<std::string> out;
  // Vendor ids print in decimal: 0x05C6 is 1478 and 0x0E8D is 3725.
  for (const auto& s : all) out.push_back(std::to_string(s.id.vendorId) + "/" + s.location + "/" + s.friendlyName);
  return out;
}

TEST(SeenInstanceStore, KeepsOneLinePerInstanceInTheOrderFirstSeen) {
  TempDir dir;
  SeenInstanceStore store((dir.Path() / "state").string());  // the folder is made on first write
  EXPECT_TRUE(store.Load().empty());
  EXPECT_TRUE(store.Note({{0x05C6, 0x9008}, "1-2", "Qualcomm HS-USB QDLoader 9008 (ttyUSB0)"}));
  EXPECT_TRUE(store.Note({{0x0E8D, 0x2000}, "1-2", "MediaTek PreLoader USB VCOM (Android) (ttyACM0)"}));
  EXPECT_TRUE(store.Note({{0x05C6, 0x9008}, "1-3", "Qualcomm HS-USB QDLoader 9008 (ttyUSB1)"}));
  // This has the same id and location as the first note, so that line keeps its first place and
  // takes the new name; 1-3 with the same id stays a line of its own.
  EXPECT_TRUE(store.Note({{0x05C6, 0x9008}, "1-2", "Qualcomm HS-USB QDLoader 9008 (ttyUSB4)"}));
  EXPECT_EQ(Lines(store.Load()), (std::vector<std::string>{
                                     "1478/1-2/Qualcomm HS-USB QDLoader 9008 (ttyUSB4)",
                                     "3725/1-2/MediaTek PreLoader USB VCOM (Android) (ttyACM0)",
                                     "1478/1-3/Qualcomm HS-USB QDLoader 9008 (ttyUSB1)",
                                 }));
  // On disk each line holds the ids as lowercase four-digit hex joined by a colon, then the
  // location, then the name, separated by tabs.
  EXPECT_EQ(Text(store.FilePath()),
            "05c6:9008\t1-2\tQualcomm HS-USB QDLoader 9008 (ttyUSB4)\n"
            "0e8d:2000\t1-2\tMediaTek PreLoader USB VCOM (Android) (ttyACM0)\n"
            "05c6:9008\t1-3\tQualcomm HS-USB QDLoader 9008 (ttyUSB1)\n");
}

TEST(SeenInstanceStore, NeverWritesThroughALinkPlantedBesideItsFile) {
  TempDir dir;
  SeenInstanceStore store((dir.Path() / "state").string());
  ASSERT_TRUE(store.Note({{0x05C6, 0x9008}, "1-2", "first"}));
  const auto outside = dir.Path() / "outside.txt";
  std::ofstream(outside) << "keep";
  // Links at the names a writer could guess: the file itself and a temporary name beside it.
  for (const std::string& name : {store.FilePath() + "." + std::to_string(getpid()) + ".tmp", store.FilePath() + ".tmp"}) {
    std::filesystem::create_symlink(outside, name);
  }
  EXPECT_TRUE(store.Note({{0x05C6, 0x9008}, "1-3", "second"}));
  EXPECT_EQ(Text(outside.string()), "keep");
  EXPECT_EQ(Lines(store.Load()), (std::vector<std::string>{"1478/1-2/first", "1478/1-3/second"}));
  std::filesystem::remove(store.FilePath());
  // Now the store file itself is a link. The next Note must replace it with a regular file and
  // leave the link's target untouched.
  std::filesystem::create_symlink(outside, store.FilePath());
  EXPECT_TRUE(store.Note({{0x05C6, 0x9008}, "1-4", "third"}));
  EXPECT_EQ(Text(outside.string()), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(store.FilePath()));
}

TEST(SeenInstanceStore, RefusesTextsThatWouldBreakTheFileOrLeaveTheDeviceTree) {
  TempDir dir;
  SeenInstanceStore store(dir.Path().string());
  // Locations that climb with .., contain a slash or are empty, and names holding a newline or a
  // tab, are all refused, and none of them reaches the file.
  const SeenInstance bad[] = {
      {{0x05C6, 0x9008}, "../../etc", "x"},
      {{0x05C6, 0x9008}, "1-2/x", "x"},
      {{0x05C6, 0x9008}, "", "x"},
      {{0x05C6, 0x9008}, "1-2", "two\nlines"},
      {{0x05C6, 0x9008}, "1-2", "tab\there"},
  };
  for (const auto& s : bad) EXPECT_FALSE(store.Note(s)) << s.location << " " << s.friendlyName;
  EXPECT_TRUE(store.Load().empty());
  // A store whose folder path is empty refuses the note.
  EXPECT_FALSE(SeenInstanceStore("").Note({{0x05C6, 0x9008}, "1-2", "x"}));
}

TEST(SeenInstanceStore, SkipsMalformedLines) {
  TempDir dir;
  // Only the well-formed line and the one with an empty name load. The line without tabs, the dash
  // instead of a colon, the non-hex digits and the location with .. are all skipped.
  dir.WriteFile("usb-instances",
                "05c6:9008\t1-2\tgood one\n"
                "garbage\n"
                "05c6-9008\t1-3\tbad separator\n"
                "05c6:90zz\t1-4\tbad id\n"
                "05c6:9008\t../x\tbad location\n"
                "05c6:9008\t1-5\t\n");
  EXPECT_EQ(Lines(SeenInstanceStore(dir.Path().string()).Load()),
            (std::vector<std::string>{"1478/1-2/good one", "1478/1-5/"}));
}

}  // namespace
