/*
 * Tests drive RawProgramConfig along two routes. On the first, CheckAllFileExist picks merged or
 * per-LUN mode from file names in ImageDirectory, separately for rawprogram and patch files, and
 * ReadAllConfigFile then parses the chosen files. On the second, ReadConfigFromBuf and
 * ParsingXmlDocumentConfig take XML directly. Local helpers build rawprogram documents from
 * program elements and patch documents with one patch each. Results are read back through
 * PartitionTable (grouped by label), PatchList, the boot fields, and console and log text captured
 * by ScopedConsoleCapture and RunWithLog.
 */
#include "package/rawprogram_config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/base/console.h"
#include "support/logged_run.h"
#include "support/temp_dir.h"

namespace {
// Puts an XML declaration and a comment before the data root, so the parser has to skip both; an
// empty argument gives a data root with no program.
std::string RawProgram(const std::string& programs) {
  return "<?xml version=\"1.0\" ?>\n<data>\n  <!--NOTE: generated-->\n" + programs + "</data>\n";
}
// Only label, filename and LUN vary and all other attributes are fixed; an empty filename still
// writes the attribute, with an empty value.
std::string Program(const std::string& label, const std::string& filename, const std::string& lun = "0") {
  return "  <program SECTOR_SIZE_IN_BYTES=\"4096\" file_sector_offset=\"0\" filename=\"" + filename +
         "\" label=\"" + label + "\" num_partition_sectors=\"16\" physical_partition_number=\"" + lun +
         "\" start_sector=\"6\" sparse=\"false\"/>\n";
}
// The what attribute carries the given text, so a test can tell from PatchList[i].what which file
// each patch came from.
std::string Patches(const std::string& what) {
  return "<patches>\n  <patch SECTOR_SIZE_IN_BYTES=\"4096\" byte_offset=\"16\" filename=\"DISK\" "
         "physical_partition_number=\"0\" size_in_bytes=\"4\" start_sector=\"1\" value=\"0\" what=\"" +
         what + "\"/>\n</patches>\n";
}

// Names come out in table order, which is the order in which labels were first seen.
std::vector<std::string> Labels(const RawProgramConfig& config) {
  std::vector<std::string> labels;
  for (const auto& entry : config.PartitionTable) labels.push_back(entry.Partition.Name);
  return labels;
}

// A vendor folder with one rawprogram and one patch file per LUN.
void WriteSeparateFiles(const TempDir& dir) {
  // The LUN-0 file holds xbl_a on LUN 1 and the only named image; rawprogram1 to rawprogram5 have
  // empty filenames.
  dir.WriteFile("rawprogram_unsparse0_no_persist.xml", RawProgram(Program("xbl_a", "xbl.elf", "1")));
  for (int i = 1; i < 6; ++i)
    dir.WriteFile("rawprogram" + std::to_string(i) + ".xml", RawProgram(Program("lun" + std::to_string(i), "")));
  // patchN.xml gets what = N, so the order of PatchList shows the order in which the files were
  // read.
  for (int i = 0; i < 6; ++i) dir.WriteFile("patch" + std::to_string(i) + ".xml", Patches(std::to_string(i)));
}
}  // namespace

// Because both merged names exist, the broken rawprogram0.xml is never parsed; if it were,
// ReadAllConfigFile would fail as it does for the malformed patch further down.
TEST(RawProgramConfig, ReadsTheMergedFilesAndIgnoresPerLunOnes) {
  TempDir dir;
  const std::string folder = dir.Slashed();
  dir.WriteFile("rawprogram_unsparse_all_no_persist.xml",
                RawProgram(Program("boot_a", "boot.img") + Program("userdata", "", "0")));
  dir.WriteFile("patch_all.xml", Patches("crc"));
  dir.WriteFile("rawprogram0.xml", "not xml <");
  RawProgramConfig config;
  config.ImageDirectory = &folder;

  ASSERT_TRUE(config.CheckAllFileExist());
  EXPECT_EQ(config.RawProgramMode, ConfigFileMode::Merge);
  EXPECT_EQ(config.PatchMode, ConfigFileMode::Merge);
  ASSERT_TRUE(config.ReadAllConfigFile());
  EXPECT_EQ(Labels(config), (std::vector<std::string>{"boot_a", "userdata"}));
  // Slashed() ends the folder with a slash, so FullFilePath is plain concatenation: folder +
  // "boot.img".
  EXPECT_EQ(config.PartitionTable[0].ProgramNodes[0].FullFilePath, folder + "boot.img");
  ASSERT_EQ(config.PatchList.size(), 1u);
  EXPECT_EQ(config.PatchList[0].what, "crc");
  EXPECT_EQ(config.PatchList[0].filename, "DISK");
  // No program in the merged file names xbl_a or LUN 1, so these boot values do not come from its
  // programs.
  EXPECT_EQ(config.BootLun, 1);
  EXPECT_EQ(config.BootPartitionName, "xbl_a");
}

TEST(RawProgramConfig, ReadsOneFilePerLunInLunOrder) {
  TempDir dir;
  const std::string folder = dir.Slashed();
  WriteSeparateFiles(dir);
  RawProgramConfig config;
  config.ImageDirectory = &folder;

  ASSERT_TRUE(config.CheckAllFileExist());
  EXPECT_EQ(config.RawProgramMode, ConfigFileMode::Separate);
  EXPECT_EQ(config.PatchMode, ConfigFileMode::Separate);
  ASSERT_TRUE(config.ReadAllConfigFile());
  // The LUN-0 file comes first, so xbl_a leads, followed by lun1 to lun5 in the order of their
  // file numbers.
  EXPECT_EQ(Labels(config), (std::vector<std::string>{"xbl_a", "lun1", "lun2", "lun3", "lun4", "lun5"}));
  // The LUN is kept as the attribute text "1", not as a number.
  EXPECT_EQ(config.PartitionTable[0].ProgramNodes[0].physical_partition_number, "1");
  ASSERT_EQ(config.PatchList.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(config.PatchList[i].what, std::to_string(i));
}

TEST(RawProgramConfig, NamesEveryDescriptionFileOfTheFolderThatItDoesNotRead) {
  TempDir dir;
  const std::string folder = dir.Slashed();
  WriteSeparateFiles(dir);
  dir.WriteFile("rawprogram6.xml", RawProgram(Program("lun6", "six.img", "6")));
  dir.WriteFile("patch6.xml", Patches("6"));
  dir.WriteFile("rawprogram0.xml", RawProgram(Program("xbl_a", "xbl.elf", "1")));
  dir.WriteFile("contents.xml", "<contents/>");
  RawProgramConfig config;
  config.ImageDirectory = &folder;
  // The && skips ReadAllConfigFile when the check fails, so a true result means both steps ran.
  const LoggedRun run = RunWithLog([&] { return config.CheckAllFileExist() && config.ReadAllConfigFile(); });
  EXPECT_TRUE(run.result);
  // rawprogram6 and patch6 lie beyond the six LUNs, and rawprogram0.xml is not the LUN-0 name, so
  // all three are named as not read.
  for (const char* name : {"patch6.xml", "rawprogram0.xml", "rawprogram6.xml"}) {
    EXPECT_NE(run.log.find(std::string("[ReadAllConfigFile] Warning, ") + name + " is not read\n"), std::string::npos)
        << name;
  }
  // contents.xml is not a rawprogram or patch name, and rawprogram1.xml was read, so neither may
  // appear.
  EXPECT_EQ(run.log.find("contents.xml"), std::string::npos);
  EXPECT_EQ(run.log.find("rawprogram1.xml is not read"), std::string::npos);
}

TEST(RawProgramConfig, RefusesADocumentWithASecondRoot) {
  RawProgramConfig config;
  // A second data element follows the closing tag of the first, which makes the whole buffer fail
  // rather than adding program b.
  const std::string text = RawProgram(Program("a", "a.img")) + "<data>\n" + Program("b", "b.img") + "</data>\n";
  const LoggedRun run = RunWithLog([&] {
    ScopedConsoleCapture console;
    return config.ReadConfigFromBuf(text.data(), text.size(), ConfigFileType::RawProgram);
  });
  EXPECT_FALSE(run.result);
  EXPECT_NE(run.log.find("[ParsingXmlDocumentConfig] Error, Second Root Element: data\n"), std::string::npos);
}

TEST(RawProgramConfig, FindsEachKindOfFileIndependently) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool ok;
    ConfigFileMode rawProgram, patch;
  };
  std::vector<std::string> perLunRaw = {"rawprogram_unsparse0_no_persist.xml", "rawprogram1.xml", "rawprogram2.xml",
                                        "rawprogram3.xml", "rawprogram4.xml", "rawprogram5.xml"};
  std::vector<std::string> perLunPatch = {"patch0.xml", "patch1.xml", "patch2.xml",
                                          "patch3.xml", "patch4.xml", "patch5.xml"};
  // Both lambdas take the list by value and return a changed copy, so perLunRaw and perLunPatch
  // stay whole for the cases that follow.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  auto without = [](std::vector<std::string> a, const std::string& name) {
    std::erase(a, name);
    return a;
  };
  // The two modes are judged apart. A merged rawprogram with per-LUN patches passes. In the third
  // case the rawprogram mode stays Separate although a missing patch3 fails the check. When the
  // rawprogram search fails, the patch mode stays Unknown even with patch_all.xml present.
  const Case cases[] = {
      {"merged rawprogram, per-LUN patches", with({"rawprogram_unsparse_all_no_persist.xml"}, perLunPatch), true,
       ConfigFileMode::Merge, ConfigFileMode::Separate},
      {"plain rawprogram0 is not the LUN-0 name",
       with({"rawprogram0.xml", "rawprogram1.xml", "rawprogram2.xml", "rawprogram3.xml", "rawprogram4.xml",
             "rawprogram5.xml", "patch_all.xml"},
            {}),
       false, ConfigFileMode::Unknown, ConfigFileMode::Unknown},
      {"patch3 missing", with(perLunRaw, without(perLunPatch, "patch3.xml")), false, ConfigFileMode::Separate,
       ConfigFileMode::Unknown},
      {"names in other letter case", {"RawProgram_Unsparse_All_No_Persist.xml", "Patch_All.xml"}, false,
       ConfigFileMode::Unknown, ConfigFileMode::Unknown},
      {"rawprogram5 missing", with(without(perLunRaw, "rawprogram5.xml"), {"patch_all.xml"}), false,
       ConfigFileMode::Unknown, ConfigFileMode::Unknown},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string folder = dir.Slashed();
    // Every file gets the same empty data root, so only the names decide each outcome.
    for (const std::string& name : c.files) dir.WriteFile(name, RawProgram(""));
    RawProgramConfig config;
    config.ImageDirectory = &folder;
    EXPECT_EQ(config.CheckAllFileExist(), c.ok) << c.what;
    EXPECT_EQ(config.RawProgramMode, c.rawProgram) << c.what;
    EXPECT_EQ(config.PatchMode, c.patch) << c.what;
  }
}

// A valid rawprogram file does not keep its boot_a entry when the patch file fails:
// ReadAllConfigFile fails and both lists remain empty.
TEST(RawProgramConfig, RefusesToReadUnfoundOrMalformedFilesWithoutTouchingTheLists) {
  TempDir dir;
  const std::string folder = dir.Slashed();
  RawProgramConfig config;
  config.ImageDirectory = &folder;
  EXPECT_FALSE(config.ReadAllConfigFile());  // before CheckAllFileExist

  dir.WriteFile("rawprogram_unsparse_all_no_persist.xml", RawProgram(Program("boot_a", "boot.img")));
  // The patch element is never closed, so the document cannot be parsed.
  dir.WriteFile("patch_all.xml", "<patches><patch what=\"x\"></patches>");
  ASSERT_TRUE(config.CheckAllFileExist());
  EXPECT_FALSE(config.ReadAllConfigFile());
  EXPECT_TRUE(config.PartitionTable.empty());
  EXPECT_TRUE(config.PatchList.empty());
}

TEST(RawProgramConfig, GroupsProgramElementsByExactLabel) {
  RawProgramConfig config;
  // In order: modem_a without a file, boot_a, modem_a with a file, Boot_a under a capitalised
  // attribute, misc with no other attributes, an erase element, and modem_a on LUN 4. The erase
  // element adds nothing, so modem_a ends with three nodes and there are four entries.
  const std::string text = RawProgram(
      Program("modem_a", "") + Program("boot_a", "boot.img") + Program("modem_a", "NON-HLOS.bin") +
      "  <program Label=\"Boot_a\" filename=\"x.img\"/>\n" + "  <program label=\"misc\"/>\n" +
      "  <erase label=\"modem_a\" filename=\"e\"/>\n" + Program("modem_a", "modem2.bin", "4"));
  ScopedConsoleCapture console;
  ASSERT_TRUE(config.ReadConfigFromBuf(text.data(), text.size(), ConfigFileType::RawProgram));

  EXPECT_EQ(Labels(config), (std::vector<std::string>{"modem_a", "boot_a", "", "misc"}));
  const PartitionEntryStruct& modem = config.PartitionTable[0];
  ASSERT_EQ(modem.ProgramNodes.size(), 3u);
  EXPECT_EQ(modem.ProgramNodes[1].filename, "NON-HLOS.bin");
  EXPECT_EQ(modem.ProgramNodes[2].physical_partition_number, "4");
  // The first element decides the entry's flags, even when a later one names a file.
  EXPECT_TRUE(modem.Partition.Protected);
  EXPECT_FALSE(modem.Partition.FlashSelected || modem.Partition.Selectable || modem.Partition.InImage);
  EXPECT_TRUE(modem.Partition.ReadBackAllowed);

  const PartitionStruct& boot = config.PartitionTable[1].Partition;
  EXPECT_TRUE(boot.FlashSelected && boot.Selectable && boot.InImage && boot.ReadBackAllowed);
  EXPECT_FALSE(boot.Protected || boot.ReadBackSelected || boot.EraseFirst);
  EXPECT_EQ(boot.CategoryMask, 0u);

  // "Label" is not "label": grouped under the empty name.
  EXPECT_EQ(config.PartitionTable[2].ProgramNodes[0].filename, "x.img");
  // With no ImageDirectory set and no filename attribute, every missing attribute reads as an
  // empty string and FullFilePath stays empty.
  const ProgramNodeStruct& misc = config.PartitionTable[3].ProgramNodes[0];
  EXPECT_EQ(misc.filename, "");
  EXPECT_EQ(misc.FullFilePath, "");
  EXPECT_EQ(misc.SECTOR_SIZE_IN_BYTES, "");

  // Loading the same text again appends every node to the same entries.
  ASSERT_TRUE(config.ReadConfigFromBuf(text.data(), text.size(), ConfigFileType::RawProgram));
  EXPECT_EQ(config.PartitionTable.size(), 4u);
  // The table stays at four entries, while modem_a grows from three nodes to six.
  EXPECT_EQ(config.PartitionTable[0].ProgramNodes.size(), 6u);
}

TEST(RawProgramConfig, FilePathsMayReachIntoSubFoldersButNotOutOfTheImageFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "fw" / "images");
  // fw/out links back to the temp root, the parent of fw, so out/secret looks like a sub-folder
  // but resolves outside the image folder.
  std::filesystem::create_directory_symlink(dir.Path(), dir.Path() / "fw" / "out");
  const std::string folder = (dir.Path() / "fw").string() + "/";
  {  // vendor folders name files in sub-folders: the path keeps them
    RawProgramConfig config;
    config.ImageDirectory = &folder;
    const std::string text = RawProgram(Program("a", "images/modem/NON-HLOS.bin") + Program("b", "system.img") +
                                        Program("c", ""));
    ScopedConsoleCapture console;
    ASSERT_TRUE(config.ReadConfigFromBuf(text.data(), text.size(), ConfigFileType::RawProgram));
    EXPECT_EQ(config.PartitionTable[0].ProgramNodes[0].FullFilePath, folder + "images/modem/NON-HLOS.bin");
    EXPECT_EQ(config.PartitionTable[1].ProgramNodes[0].FullFilePath, folder + "system.img");
    // An empty filename yields the folder itself as the path.
    EXPECT_EQ(config.PartitionTable[2].ProgramNodes[0].FullFilePath, folder);
  }
  // The four names climb out, give an absolute path, climb out after first entering images, and
  // pass through the link. Each one fails the whole buffer, even after the valid program ok.
  for (const char* name : {"../../etc/shadow", "/etc/shadow", "images/../../x", "out/secret"}) {
    SCOPED_TRACE(name);
    RawProgramConfig config;
    config.ImageDirectory = &folder;
    const std::string text = RawProgram(Program("ok", "boot.img") + Program("a", name));
    const LoggedRun run = RunWithLog([&] {
      ScopedConsoleCapture console;
      return config.ReadConfigFromBuf(text.data(), text.size(), ConfigFileType::RawProgram);
    });
    EXPECT_FALSE(run.result);
    EXPECT_NE(run.log.find(std::string("[ParsingXmlDocumentConfig] Error, File Path leaves the Image Folder: ") +
                           name + "\n"),
              std::string::npos)
        << run.log;
  }
}

TEST(RawProgramConfig, ReadsBuffersAndReportsOnTheConsole) {
  struct Case {
    const char* what;
    const char* text;  // null: no buffer
    uint64_t size;     // bytes of text to hand over
    ConfigFileType type;
    bool ok;
    const char* out;
    const char* err;
    size_t entries, patches;
  };
  const char* kRaw = "<data><program label=\"boot_a\" filename=\"boot.img\"/></data>";
  const char* kPatch = "<patches><patch what=\"a\"/><patch what=\"b\"/></patches>";
  // size is strlen minus 8, which cuts exactly the eight bytes of garbage<, so the case shows that
  // only the given bytes are parsed.
  const char* kRawWithTail = "<data><program label=\"a\"/></data>garbage<";
  // The null buffer is reported before the size 10 is looked at, and size 0 before the type. The
  // bad type is printed as its number. A patch document read as RawProgram succeeds with no
  // entries.
  const Case cases[] = {
      {"no buffer", nullptr, 10, ConfigFileType::RawProgram, false, "", "[ReadConfigFromBuf] Input ConfigBuf is NULL\n",
       0, 0},
      {"size 0", kRaw, 0, ConfigFileType::RawProgram, false, "", "[ReadConfigFromBuf] Input ConfigBufSize is 0\n", 0, 0},
      {"unknown type", kRaw, std::strlen(kRaw), static_cast<ConfigFileType>(7), false, "",
       "[ReadConfigFromBuf] Werid input ConfigFileType: 7\n", 0, 0},
      {"rawprogram", kRaw, std::strlen(kRaw), ConfigFileType::RawProgram, true,
       "Parsing RawProgram to Partition table...\nParsing RawProgram to Partition table successfully\n", "", 1, 0},
      {"only the given bytes", kRawWithTail, std::strlen(kRawWithTail) - 8, ConfigFileType::RawProgram, true,
       "Parsing RawProgram to Partition table...\nParsing RawProgram to Partition table successfully\n", "", 1, 0},
      {"patch", kPatch, std::strlen(kPatch), ConfigFileType::Patch, true,
       "Parsing Patch to Patch List...\nParsing Patch to Patch List successfully\n", "", 0, 2},
      {"no data root", kPatch, std::strlen(kPatch), ConfigFileType::RawProgram, true,
       "Parsing RawProgram to Partition table...\nParsing RawProgram to Partition table successfully\n", "", 0, 0},
      {"malformed rawprogram", "<data>", 6, ConfigFileType::RawProgram, false, "",
       "[ReadConfigFromBuf] Error, Parsing RawProgram Xml Buffer failed: 14\n", 0, 0},
      {"malformed patch", "<patches", 8, ConfigFileType::Patch, false, "",
       "[ReadConfigFromBuf] Error, Parsing Patch Xml Buffer failed: 6\n", 0, 0},
  };
  for (const Case& c : cases) {
    RawProgramConfig config;
    ScopedConsoleCapture console;
    EXPECT_EQ(config.ReadConfigFromBuf(c.text, c.size, c.type), c.ok) << c.what;
    EXPECT_EQ(console.Out(), c.out) << c.what;
    EXPECT_EQ(console.Err(), c.err) << c.what;
    EXPECT_EQ(config.PartitionTable.size(), c.entries) << c.what;
    EXPECT_EQ(config.PatchList.size(), c.patches) << c.what;
  }
}

TEST(RawProgramConfig, RefusesAnUnknownDocumentType) {
  RawProgramConfig config;
  tinyxml2::XMLDocument doc;
  doc.Parse("<data><program label=\"a\"/></data>");
  // The parse fails for this cast type value and leaves the table empty even though the document
  // holds a program.
  EXPECT_FALSE(config.ParsingXmlDocumentConfig(doc, static_cast<ConfigFileType>(2)));
  EXPECT_TRUE(config.PartitionTable.empty());
}

// Loading no program is no error, but a Flash from it would write nothing: every file that
// adds no program, and every program without a label, is named in the log.
TEST(RawProgramConfig, FilesThatAddNoProgramAndProgramsWithoutLabelAreNamedInTheLog) {
  struct Case {
    const char* what;
    std::string text;
    const char* warning;  // after "<path> ", or null for none
    size_t entries;
  };
  // A root named Data, a program nested in another element, and a patch document each succeed with
  // no entries but log "adds no program". A capitalised Label still adds one entry and logs "has
  // no label".
  const Case cases[] = {
      {"good", RawProgram(Program("boot", "boot.img")), nullptr, 1},
      {"root not data", "<Data>" + Program("boot", "boot.img") + "</Data>", "adds no program", 0},
      {"program below another element", "<data><group>" + Program("boot", "boot.img") + "</group></data>",
       "adds no program", 0},
      {"a patch file in its place", Patches("crc"), "adds no program", 0},
      {"label in the wrong case", "<data><program Label=\"boot\" filename=\"boot.img\"/></data>", nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string folder = dir.Slashed();
    dir.WriteFile("rawprogram_unsparse_all_no_persist.xml", c.text);
    dir.WriteFile("patch_all.xml", Patches("crc"));
    RawProgramConfig config;
    config.ImageDirectory = &folder;
    const LoggedRun run = RunWithLog([&] { return config.CheckAllFileExist() && config.ReadAllConfigFile(); });
    // Every case succeeds: these conditions are only warned about.
    EXPECT_TRUE(run.result);
    EXPECT_EQ(config.PartitionTable.size(), c.entries);
    // The warning names the file by its full path, folder included.
    const std::string path = folder + "rawprogram_unsparse_all_no_persist.xml";
    const bool empty = run.log.find("[ParsingXmlDocumentConfig] Warning, " + path + " adds no program\n") != std::string::npos;
    EXPECT_EQ(empty, c.warning != nullptr) << run.log;
    const bool unlabelled =
        run.log.find("[ParsingXmlDocumentConfig] Warning, a program element of " + path + " has no label\n") !=
        std::string::npos;
    EXPECT_EQ(unlabelled, std::string(c.what) == "label in the wrong case") << run.log;
  }
  // A package's region is named as such.
  RawProgramConfig config;
  const std::string text = Patches("crc");
  const LoggedRun run = RunWithLog([&] {
    ScopedConsoleCapture console;
    return config.ReadConfigFromBuf(text.data(), text.size(), ConfigFileType::RawProgram);
  });
  EXPECT_TRUE(run.result);
  EXPECT_NE(run.log.find("[ParsingXmlDocumentConfig] Warning, RawProgram region adds no program\n"), std::string::npos);
}

TEST(RawProgramConfig, ANameTooLongForTheFileSystemIsRefusedForItsLength) {
  TempDir dir;
  const std::string folder = dir.Slashed();
  RawProgramConfig config;
  config.ImageDirectory = &folder;
  // 400 bytes is more than a file name may hold, so the name is refused for its length and the
  // image-folder check never reports.
  const std::string name(400, 'a');
  const std::string text = RawProgram(Program("a", name));
  const LoggedRun run = RunWithLog([&] {
    ScopedConsoleCapture console;
    return config.ReadConfigFromBuf(text.data(), text.size(), ConfigFileType::RawProgram);
  });
  EXPECT_FALSE(run.result);
  EXPECT_NE(run.log.find("[ParsingXmlDocumentConfig] Error, File Name too long: " + name + "\n"),
            std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("leaves the Image Folder"), std::string::npos);
}

// Labels are grouped through an index; a table changed from outside between loads still
// groups by the entries it now holds.
TEST(RawProgramConfig, GroupingFollowsATableChangedBetweenLoads) {
  RawProgramConfig config;
  const std::string first = RawProgram(Program("a", "a1") + Program("b", "b1") + Program("a", "a2"));
  ScopedConsoleCapture console;
  ASSERT_TRUE(config.ReadConfigFromBuf(first.data(), first.size(), ConfigFileType::RawProgram));
  EXPECT_EQ(Labels(config), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(config.PartitionTable[0].ProgramNodes.size(), 2u);
  // Removes entry a from outside; the next load has to group by what the table now holds.
  config.PartitionTable.erase(config.PartitionTable.begin());
  const std::string second = RawProgram(Program("b", "b2") + Program("a", "a3") + Program("c", "c1"));
  ASSERT_TRUE(config.ReadConfigFromBuf(second.data(), second.size(), ConfigFileType::RawProgram));
  // b2 joins b, now at position 0, so b has two nodes; a3 starts a new a entry after it, and c is
  // added last.
  EXPECT_EQ(Labels(config), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(config.PartitionTable[0].ProgramNodes.size(), 2u);
  EXPECT_EQ(config.PartitionTable[1].ProgramNodes.size(), 1u);
  // Replacing the table with an empty one must drop the old grouping, so the reload rebuilds a and
  // b from scratch.
  config.PartitionTable = {};
  ASSERT_TRUE(config.ReadConfigFromBuf(first.data(), first.size(), ConfigFileType::RawProgram));
  EXPECT_EQ(Labels(config), (std::vector<std::string>{"a", "b"}));
}
