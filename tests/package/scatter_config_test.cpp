/*
 * Checks how ScatterConfig reads a flash.xml and the partition table that flash.xml names. It
 * reads them either from files under a working folder, when given a null buffer, or from buffers
 * the caller passes. The helpers build the XML text: FlashXml wraps a scatter path, Entry yields
 * one partition_index, and PartitionXml places entries inside a UFS storage_type. Tests call
 * SetWorkingPath, then SetFlashXml, then SetPartitionXml, because the partition file's name comes
 * from flash.xml's scatter text and image paths resolve against the working folder. They cover
 * number parsing, which storage is read, what a failed load keeps, incomplete files, and paths
 * that leave the folder.
 */
#include "package/scatter_config.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "support/logged_run.h"
#include "support/temp_dir.h"

// Entries hold an owner pointer back to their config, as the owner check below shows, so copying
// or moving a config must stay impossible at compile time.
static_assert(!std::is_copy_constructible_v<ScatterConfig> && !std::is_move_constructible_v<ScatterConfig>,
              "entries point back at their ScatterConfig");

namespace {
// Passing withBuildTime false drops the build_time element, which gives a flash.xml that
// SetFlashXml must refuse.
std::string FlashXml(const std::string& scatter, bool withBuildTime = true) {
  return "<?xml version=\"1.0\"?>\n<flash-mode>\n  <project>zv6789</project>\n"
         "  <dagent>download_agent/DA_BR.bin</dagent>\n  <scatter>" +
         scatter + "</scatter>\n  <build_version>V1.2</build_version>\n" +
         (withBuildTime ? "  <build_time>2024-05-01</build_time>\n" : "") + "</flash-mode>\n";
}

// The name attribute is "SYS" plus the partition name, so Entry("preloader", ...) gives name
// SYSpreloader while partition_name stays preloader. Region, start and size default to UFS_LU2,
// 0x8000 and 4096.
std::string Entry(const std::string& name, const std::string& file, const std::string& region = "UFS_LU2",
                  const std::string& start = "0x8000", const std::string& size = "4096") {
  return "    <partition_index name=\"SYS" + name + "\">\n      <partition_name>" + name +
         "</partition_name>\n      <file_name>" + file + "</file_name>\n      <region>" + region +
         "</region>\n      <linear_start_addr>" + start + "</linear_start_addr>\n      <partition_size>" + size +
         "</partition_size>\n    </partition_index>\n";
}

// The `before` text goes ahead of the UFS storage_type, so tests can put other storage types first
// and check that they are skipped.
std::string PartitionXml(const std::string& ufsEntries, const std::string& before = "") {
  return "<?xml version=\"1.0\"?>\n<root>\n" + before + "  <storage_type name=\"UFS\">\n" + ufsEntries +
         "  </storage_type>\n</root>\n";
}

// Writes a file of the folder, creating its subfolders.
void Write(const TempDir& dir, const std::string& name, const std::string& content) {
  std::filesystem::create_directories((dir.Path() / name).parent_path());
  dir.WriteFile(name, content);
}

// A vendor folder: flash.xml naming the partition file through `scatter`, and that file.
void WriteVendorFolder(const TempDir& dir, const std::string& scatter, const std::string& partitionFile,
                       const std::string& partitionXml) {
  // flash.xml is always written at download_agent/flash.xml, the place SetFlashXml(nullptr, 0)
  // reads. The partition file goes wherever `partitionFile` says, relative to the folder root.
  Write(dir, "download_agent/flash.xml", FlashXml(scatter));
  Write(dir, partitionFile, partitionXml);
}

// Hands over the string's bytes as a buffer, so the partition table is parsed from memory instead
// of read from the working folder.
bool LoadPartitions(ScatterConfig& config, const std::string& text) {
  return config.SetPartitionXml(text.data(), text.size());
}
}  // namespace

TEST(ScatterConfig, LoadsAVendorFolder) {
  TempDir dir;
  WriteVendorFolder(dir, "zv6789/partition_table.xml", "partition_table.xml",
                    PartitionXml(Entry("preloader", "preloader.bin", "UFS_LU0", "0x0", "0x40000") +
                                 Entry("nvram", "NONE", "UFS_LU2", "1048576", "") + Entry("para", "")));
  ScatterConfig config;
  ASSERT_TRUE(config.SetWorkingPath(dir.Slashed()));
  // A null buffer makes SetFlashXml read flash.xml below the working path, so SetWorkingPath must
  // succeed first.
  ASSERT_TRUE(config.SetFlashXml(nullptr, 0));
  EXPECT_FALSE(config.LoadedFromMemory);
  // The scatter "zv6789/partition_table.xml" loses its first folder, leaving the name of the file
  // written at the folder root.
  EXPECT_EQ(config.PartitionXmlName, "partition_table.xml");
  // Null again: the table is read from PartitionXmlName below the working folder.
  ASSERT_TRUE(config.SetPartitionXml(nullptr, 0));

  ASSERT_EQ(config.Entries.size(), 3u);
  ASSERT_EQ(config.Partitions.size(), 3u);
  const ScatterPartitionEntry& pre = config.Entries[0];
  EXPECT_EQ(pre.name, "SYSpreloader");
  EXPECT_EQ(pre.partition_name, "preloader");
  // The region value is the digit after the UFS_LU prefix: UFS_LU0 gives 0 and UFS_LU2 gives 2.
  EXPECT_EQ(pre.region, 0);
  EXPECT_EQ(pre.linear_start_addr, 0u);
  // "0x0" and "0x40000" are read as hex. Entry 1's plain "1048576" is read as decimal, and its
  // empty size becomes 0.
  EXPECT_EQ(pre.partition_size, 0x40000u);
  // An image path loaded from disk is the working path followed by the file name.
  EXPECT_EQ(pre.GetFilePath(), dir.Slashed() + "preloader.bin");
  EXPECT_EQ(config.Entries[1].region, 2);
  EXPECT_EQ(config.Entries[1].linear_start_addr, 1048576u);
  EXPECT_EQ(config.Entries[1].partition_size, 0u);

  EXPECT_EQ(config.Partitions[0].Name, "preloader");
  // Only an entry that names an image is selected for flashing, selectable, in the image and
  // unprotected.
  EXPECT_TRUE(config.Partitions[0].FlashSelected && config.Partitions[0].Selectable && config.Partitions[0].InImage);
  EXPECT_FALSE(config.Partitions[0].Protected);
  for (size_t i : {1, 2}) {  // "NONE" and an empty file name: no image
    EXPECT_EQ(config.Entries[i].GetFilePath(), "");
    EXPECT_TRUE(config.Partitions[i].Protected);
    EXPECT_FALSE(config.Partitions[i].FlashSelected || config.Partitions[i].InImage);
    // A partition without an image still allows read back.
    EXPECT_TRUE(config.Partitions[i].ReadBackAllowed);
  }
}

// With flash.xml taken from a buffer, the config is marked as loaded from memory. Image names come
// back exactly as written, with no working path before them, since they name files inside the
// package.
TEST(ScatterConfig, LoadsPackageBuffersAndNamesImagesAsWritten) {
  const std::string flash = FlashXml("partition.xml");
  const std::string partitions = PartitionXml(Entry("super", "sub/super.img") + Entry("boot_a", "boot.img"));
  ScatterConfig config;
  ASSERT_TRUE(config.SetFlashXml(flash.data(), static_cast<int64_t>(flash.size())));
  EXPECT_TRUE(config.LoadedFromMemory);
  ASSERT_TRUE(LoadPartitions(config, partitions));
  EXPECT_EQ(config.Entries[0].GetFilePath(), "sub/super.img");  // a name in the package
  EXPECT_EQ(config.Entries[1].GetFilePath(), "boot.img");
  // Each entry points back at its config; this link is what the static_assert protects.
  EXPECT_EQ(config.Entries[1].owner, &config);
  // The parsed flash.xml document stays reachable after loading.
  ASSERT_NE(config.FlashXml->FirstChildElement("flash-mode"), nullptr);
}

TEST(ScatterConfig, AnEmptyBufferFailsInsteadOfReadingFiles) {
  TempDir dir;
  WriteVendorFolder(dir, "a/p.xml", "p.xml", PartitionXml(Entry("boot_a", "boot.img")));
  ScatterConfig config;
  ASSERT_TRUE(config.SetWorkingPath(dir.Slashed()));
  const char empty[] = "";
  // A non-null buffer of size 0 or a negative size is refused, not treated like nullptr. No file
  // is read even though a valid vendor folder exists.
  EXPECT_FALSE(config.SetFlashXml(empty, 0));
  EXPECT_FALSE(config.SetFlashXml(empty, -5));
  // The refused buffer calls still leave the config marked as loaded from memory.
  EXPECT_TRUE(config.LoadedFromMemory);

  ASSERT_TRUE(config.SetFlashXml(nullptr, 0));
  // Even after flash.xml loads from disk, an empty partition buffer fails and leaves both lists
  // empty.
  EXPECT_FALSE(config.SetPartitionXml(empty, 0));
  EXPECT_TRUE(config.Entries.empty());
  EXPECT_TRUE(config.Partitions.empty());
}

TEST(ScatterConfig, TakesThePartitionFileNameFromTheScatterText) {
  // The partition file name is the scatter text with everything up to and including its first '/'
  // removed. "a/b/c.xml" gives "b/c.xml" and "/p.xml" gives "p.xml"; a text without '/' is kept
  // whole.
  const std::pair<std::string, std::string> cases[] = {
      {"zv6789/partition.xml", "partition.xml"},
      {"a/b/c.xml", "b/c.xml"},
      {"partition.xml", "partition.xml"},
      {"/p.xml", "p.xml"},
  };
  for (const auto& [scatter, want] : cases) {
    ScatterConfig config;
    const std::string flash = FlashXml(scatter);
    ASSERT_TRUE(config.SetFlashXml(flash.data(), static_cast<int64_t>(flash.size()))) << scatter;
    EXPECT_EQ(config.PartitionXmlName, want);
  }
}

TEST(ScatterConfig, RefusesAnIncompleteFlashXml) {
  const std::string cases[] = {
      FlashXml("p.xml", false),  // no build_time
      FlashXml(""),              // scatter without text
      "<flash-tool><project/></flash-tool>",
      "<flash-mode><project>x</project>",  // not well-formed
  };
  for (const std::string& text : cases) {
    ScatterConfig config;
    // A fresh config per case, so each refusal is judged on its own text.
    EXPECT_FALSE(config.SetFlashXml(text.data(), static_cast<int64_t>(text.size()))) << text;
  }
}

TEST(ScatterConfig, ReadsOnlyTheFirstUfsStorage) {
  // An EMMC storage and a storage_type without a name attribute come before the UFS one; both are
  // skipped, and only the UFS entries load.
  const std::string emmc = "  <storage_type name=\"EMMC\">\n" + Entry("emmc_only", "x.img") + "  </storage_type>\n" +
                           "  <storage_type>\n" + Entry("unnamed", "y.img") + "  </storage_type>\n";
  ScatterConfig config;
  ASSERT_TRUE(LoadPartitions(config, PartitionXml(Entry("boot_a", "boot.img"), emmc)));
  ASSERT_EQ(config.Entries.size(), 1u);
  EXPECT_EQ(config.Entries[0].partition_name, "boot_a");

  // A UFS storage without partitions is a valid, empty table.
  ASSERT_TRUE(LoadPartitions(config, PartitionXml("")));
  EXPECT_TRUE(config.Entries.empty());
  EXPECT_TRUE(config.Partitions.empty());
}

TEST(ScatterConfig, AFailedPartitionLoadEmptiesEntriesAndKeepsPartitions) {
  // Failures in order: the only UFS-like storage is named "ufs", so the name match is
  // case-sensitive; the root element is not root; the XML is cut off; a region lacks its digit; a
  // bare entry follows a good one; an entry lacks its name attribute.
  const std::string failures[] = {
      "<root><storage_type name=\"EMMC\"/><storage_type name=\"ufs\"/></root>",
      "<other><storage_type name=\"UFS\"/></other>",
      "<root><storage_type name=\"UFS\">",
      PartitionXml(Entry("a", "a.img") + Entry("b", "b.img", "UFS_LU")),  // region without LUN digit
      PartitionXml(Entry("a", "a.img") + "<partition_index name=\"x\"><partition_name>x</partition_name>"
                                         "</partition_index>"),
      PartitionXml("<partition_index><partition_name>x</partition_name><file_name/><region>L0</region>"
                   "<linear_start_addr/><partition_size/></partition_index>"),  // no name attribute
  };
  for (const std::string& text : failures) {
    ScatterConfig config;
    // Each failure is loaded over a table that succeeded. Entries must be cleared, while
    // Partitions keeps its old content and the flag set by hand.
    ASSERT_TRUE(LoadPartitions(config, PartitionXml(Entry("old", "old.img"))));
    config.Partitions[0].ReadBackSelected = true;
    // A partial success, such as the good entry before a bad one, still makes the whole load fail.
    EXPECT_FALSE(LoadPartitions(config, text)) << text;
    EXPECT_TRUE(config.Entries.empty()) << text;
    ASSERT_EQ(config.Partitions.size(), 1u) << text;
    EXPECT_EQ(config.Partitions[0].Name, "old");
    EXPECT_TRUE(config.Partitions[0].ReadBackSelected);
  }
}

TEST(ScatterConfig, ReadsNumbersInEitherBase) {
  // Parsing rules: hex after 0x or 0X, else decimal ("007" is 7), with leading spaces skipped.
  // Parsing stops at the first non-digit, so "4096kb" gives 4096 and "0x1_0" gives 1. No digits, a
  // bare "0x" or a minus sign give 0. The full 64-bit range is kept.
  const std::pair<std::string, uint64_t> cases[] = {
      {"0x1F", 31},   {"0X10", 16},   {"  42", 42},    {"4096kb", 4096}, {"", 0},
      {"abc", 0},     {"0x", 0},      {"-5", 0},       {"007", 7},       {"0x1_0", 1},
      {"0xFFFFFFFFFFFFFFFF", UINT64_MAX},
  };
  for (const auto& [text, want] : cases) {
    ScatterConfig config;
    // The same text is used as both start address and size, so both fields must parse it alike.
    ASSERT_TRUE(LoadPartitions(config, PartitionXml(Entry("p", "p.img", "UFS_LU1", text, text)))) << text;
    EXPECT_EQ(config.Entries[0].linear_start_addr, want) << text;
    EXPECT_EQ(config.Entries[0].partition_size, want) << text;
  }
}

TEST(ScatterConfig, FilesMayLieInSubFoldersButNotOutsideTheWorkingFolder) {
  TempDir dir;
  // The scatter "x/cfg/part.xml" resolves to cfg/part.xml, and its image names a subfolder; both
  // lie inside the folder and are accepted.
  WriteVendorFolder(dir, "x/cfg/part.xml", "cfg/part.xml", PartitionXml(Entry("a", "images/a.img")));
  ScatterConfig config;
  ASSERT_TRUE(config.SetWorkingPath(dir.Slashed()));
  ASSERT_TRUE(config.SetFlashXml(nullptr, 0));
  ASSERT_TRUE(config.SetPartitionXml(nullptr, 0));
  EXPECT_EQ(config.Entries[0].GetFilePath(), dir.Slashed() + "images/a.img");

  // A link inside the folder leads to /etc, so a name with no '..' can still reach outside the
  // folder.
  std::filesystem::create_directory_symlink("/etc", dir.Path() / "etc");
  struct Case {
    const char* scatter;      // the partition file as flash.xml names it
    const char* imageName;    // the image an entry names
    const char* refusedName;  // the name the log line gives
  };
  // Each case is refused with its name as written: a partition file reached through '..', an image
  // reached through '..', an absolute image path, and an image reached through the link.
  const Case cases[] = {
      {"x/../../secret.xml", "a.img", "../../secret.xml"},
      {"x/part.xml", "../../etc/passwd", "../../etc/passwd"},
      {"x/part.xml", "/etc/passwd", "/etc/passwd"},
      {"x/part.xml", "etc/passwd", "etc/passwd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imageName);
    // Rewrites flash.xml and part.xml for this case over the files of the previous one.
    WriteVendorFolder(dir, c.scatter, "part.xml", PartitionXml(Entry("a", c.imageName)));
    ScatterConfig refused;
    ASSERT_TRUE(refused.SetWorkingPath(dir.Slashed()));
    ASSERT_TRUE(refused.SetFlashXml(nullptr, 0));
    const LoggedRun run = RunWithLog([&] { return refused.SetPartitionXml(nullptr, 0); });
    EXPECT_FALSE(run.result);
    EXPECT_TRUE(refused.Entries.empty());
    EXPECT_NE(run.log.find(std::string("[SetPartitionXml] Error, File Path leaves the Working Folder: ") +
                           c.refusedName + "\n"),
              std::string::npos)
        << run.log;
  }
}

// Only an existing folder with an ASCII path is accepted, and failed calls leave WorkingPath
// empty.
TEST(ScatterConfig, WorkingPathMustBeAnExistingAsciiFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "fw");
  std::filesystem::create_directory(dir.Path() / "d\xC3\xA9p\xC3\xB4t");
  ScatterConfig config;
  EXPECT_FALSE(config.SetWorkingPath(dir.Slashed() + "d\xC3\xA9p\xC3\xB4t/"));
  EXPECT_FALSE(config.SetWorkingPath(dir.Slashed() + "missing/"));
  EXPECT_EQ(config.WorkingPath, "");
  // Backslashes become forward slashes and the trailing separator is kept, so the stored path ends
  // in "fw/".
  ASSERT_TRUE(config.SetWorkingPath(dir.Path().string() + "\\fw\\"));
  EXPECT_EQ(config.WorkingPath, dir.Slashed() + "fw/");
}

TEST(ScatterConfig, FileNamesAreCaseSensitive) {
  TempDir dir;
  // The name differs from download_agent/flash.xml only in letter case, and SetFlashXml does not
  // accept it.
  Write(dir, "Download_Agent/Flash.xml", FlashXml("p.xml"));
  ScatterConfig config;
  ASSERT_TRUE(config.SetWorkingPath(dir.Slashed()));
  EXPECT_FALSE(config.SetFlashXml(nullptr, 0));
}
