/*
 * Tests PackageImageReader::PrepareExtractImages. It checks the package header, walks a chain of
 * encrypted regions where each tells the size of the next, and fills the platform model, the
 * metadata store and the file table. Packages come from WriteTestPackage with manifest hooks that
 * alter fields or plain region blocks before writing, or from PatchBytes on the written file. Each
 * test compares the result and the captured log with the reader's messages. Cases cover both
 * platforms, header magic and version, region sizes and types, the key map, the metadata and file
 * index, and refusal without a file name or model.
 */
#include "package/package_image_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "package/rawprogram_config.h"
#include "package/scatter_config.h"
#include "support/external_tool.h"
#include "support/logged_run.h"
#include "support/package_writer.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::map<std::string, std::string> kContents = {{"boot.img", "boot image"}};

// The default metadata leads to platform 0, whose configuration fills a RawProgramConfig.
PackageManifest QualcommManifest() {
  PackageManifest m;
  m.files = {{"boot.img", ChunkKind::kLzma, 0}};
  return m;
}

// Writes the package (damaged afterwards when asked) and opens it, with its log.
LoggedRun WriteAndOpen(const PackageManifest& manifest, std::function<void(const std::filesystem::path&)> damage = {}) {
  const auto written = WriteTestPackage(manifest, kContents);
  if (damage) damage(written->path);
  RawProgramConfig model;
  return RunWithLog([&] {
    PackageImageReader reader;
    reader.SourceFileName = written->path.string();
    reader.RawProgram = &model;
    return reader.PrepareExtractImages();
  });
}

void PatchBytes(const std::filesystem::path& path, uint64_t offset, const void* bytes, size_t n) {
  // Opening for both input and output overwrites the bytes in place. Output mode alone would
  // truncate the package.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
}

// Each match is overwritten in place and the search resumes after the written text. The block's
// size never changes, so callers pass texts of equal length.
void RenameAll(std::vector<uint8_t>& block, const std::string& from, const std::string& to) {
  for (auto it = block.begin(); (it = std::search(it, block.end(), from.begin(), from.end())) != block.end();) {
    it = std::copy(to.begin(), to.end(), it);
  }
}

// Writes a uint64 in host byte order at a region offset. The tests use 8 for the region's own
// size, 24 for the next region's size, and 32 for the data length.
void SetRegionField(std::vector<uint8_t>& block, size_t offset, uint64_t value) {
  std::memcpy(block.data() + offset, &value, sizeof value);
}

}  // namespace

TEST(PackageImageReader, OpensAQualcommPackageAndFeedsEveryConsumer) {
  const auto written = WriteTestPackage(QualcommManifest(), kContents);
  RawProgramConfig model;
  PackageImageReader reader;
  reader.SourceFileName = written->path.string();
  reader.RawProgram = &model;
  ASSERT_TRUE(reader.PrepareExtractImages());
  EXPECT_EQ(reader.Platform(), 0);
  EXPECT_EQ(reader.MetaData().GetInfo(MetaDataInfo::ProjectInfo, MetaDataInfo::Project),
            std::vector<std::string>{"TESTPRJ"});
  ASSERT_EQ(model.PartitionTable.size(), 1u);
  EXPECT_EQ(model.PatchList.size(), 1u);
  // The offset and size the reader found must match the layout WriteTestPackage recorded while
  // writing.
  EXPECT_EQ(reader.ImagesOffset(), written->layout.imagesOffset);
  EXPECT_EQ(reader.ImagesSize(), written->layout.imagesSize);
  ASSERT_NE(reader.GetFileInfo("boot.img"), nullptr);
  // GetFileInfo matches names exactly, so BOOT.img is not found.
  EXPECT_EQ(reader.GetFileInfo("BOOT.img"), nullptr);
  ASSERT_TRUE(reader.FileReader().PsrOpen("boot.img"));
  uint8_t buffer[4096];
  uint64_t size = sizeof buffer;
  ASSERT_TRUE(reader.FileReader().PsrRead(buffer, &size));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "boot image");

  // Opening another package replaces the file table.
  PackageManifest other = QualcommManifest();
  other.files[0].name = "other.img";
  const auto second = WriteTestPackage(other, {{"other.img", "x"}});
  reader.SourceFileName = second->path.string();
  ASSERT_TRUE(reader.PrepareExtractImages());
  EXPECT_EQ(reader.FileReader().FileInfoList.size(), 1u);
  EXPECT_EQ(reader.FileReader().FileInfoList[0].Name, "other.img");

  // A package without metadata takes nothing of the one before: no platform to place its
  // configuration texts by, and an empty metadata store.
  PackageManifest bare = QualcommManifest();
  // Leaving type 1 out of the chain gives a package without the metadata region, as the comment
  // above describes.
  bare.regionOrder = {2, 3, 4, 5};
  const auto third = WriteTestPackage(bare, kContents);
  reader.SourceFileName = third->path.string();
  EXPECT_FALSE(reader.PrepareExtractImages());
  // A failed open resets the platform to -1 instead of keeping the value from the package before.
  EXPECT_EQ(reader.Platform(), -1);
  EXPECT_TRUE(reader.MetaData().GetInfo(MetaDataInfo::ProjectInfo, MetaDataInfo::Project).empty());
}

TEST(PackageImageReader, OpensAMediaTekPackage) {
  PackageManifest m = QualcommManifest();
  // MediaTek metadata gives platform 1. The configuration then goes to a ScatterConfig, and the
  // raw program text carries scatter XML.
  m.metadataXml = PackageManifest::DefaultMetadata("MediaTek");
  m.patchXml =
      "<flash-mode><project>p</project><dagent>da.bin</dagent><scatter>x/part.xml</scatter>"
      "<build_version>1</build_version><build_time>t</build_time></flash-mode>";
  m.rawProgramXml =
      "<root><storage_type name=\"UFS\"><partition_index name=\"SYS0\"><partition_name>boot</partition_name>"
      "<file_name>boot.img</file_name><region>UFS_LU2</region><linear_start_addr>0x0</linear_start_addr>"
      "<partition_size>0x1000</partition_size></partition_index></storage_type></root>";
  const auto written = WriteTestPackage(m, kContents);
  ScatterConfig scatter;
  PackageImageReader reader;
  reader.SourceFileName = written->path.string();
  reader.Scatter = &scatter;
  ASSERT_TRUE(reader.PrepareExtractImages());
  EXPECT_EQ(reader.Platform(), 1);
  ASSERT_EQ(scatter.Entries.size(), 1u);
  EXPECT_EQ(scatter.Entries[0].file_name, "boot.img");
}

TEST(PackageImageReader, HeaderChecks) {
  struct Case {
    const char* name;
    std::function<void(PackageManifest&)> change;
    bool opens;
    const char* message;
  };
  const Case cases[] = {
      {"magic", [](PackageManifest& m) { m.magic = "ZVPJ"; }, false, "[CheckHeader] Error Magic of Source File: "},
      {"patch version", [](PackageManifest& m) { m.version = {1, 3, 1}; }, false,
       "[CheckHeader] Image Version: v1.3.1\n"},
      {"major version", [](PackageManifest& m) { m.version = {2, 3, 0}; }, false,
       "[CheckHeader] Version Check Failed: Tool and image version not match\n"},
      {"supported version", [](PackageManifest&) {}, true,
       "[CheckHeader] Tool support Package Image Version: v1.3.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageManifest m = QualcommManifest();
    c.change(m);
    const LoggedRun run = WriteAndOpen(m);
    EXPECT_EQ(run.result, c.opens);
    EXPECT_THAT(run.log, HasSubstr(c.message));
    if (!c.opens) {
      // A bad header must stop the open before any region is read.
      EXPECT_THAT(run.log, Not(HasSubstr("Extracting Region Info"))) << "the walk needs a good header";
    }
  }
  // The reserved bytes after the magic are not checked.
  const uint32_t junk = 0xFFFFFFFF;
  EXPECT_TRUE(WriteAndOpen(QualcommManifest(), [&](const auto& p) { PatchBytes(p, 4, &junk, 4); }).result);

  const LoggedRun missing = RunWithLog([] {
    PackageImageReader reader;
    reader.SourceFileName = "/nonexistent/firmware.zvpi";
    return reader.PrepareExtractImages();
  });
  EXPECT_FALSE(missing.result);
  EXPECT_THAT(missing.log, HasSubstr("[CheckHeader] Failed to access Source File: /nonexistent/firmware.zvpi\n"));
  // The reason line is the system's text for the failed access.
  EXPECT_THAT(missing.log, HasSubstr("[CheckHeader] Reason: No such file or directory\n"));
}

TEST(PackageImageReader, DamagedRegionChains) {
  // tamper changes only the plain block of the region of the given type, before it is encrypted
  // into the package.
  auto tamper = [](int32_t target, std::function<void(std::vector<uint8_t>&)> f) {
    return [target, f](PackageManifest& m) {
      m.tamperRegion = [target, f](int32_t type, std::vector<uint8_t>& block) { if (type == target) f(block); };
    };
  };
  struct Case {
    const char* name;
    std::function<void(PackageManifest&)> change;
    std::vector<const char*> messages;
  };
  // Data past the region sets data length to size - 39, so 40 + length ends one byte past the
  // block. Data past the buffer asks for 4097 bytes where the reader allows 4096. 4064 bytes are
  // 127 keys of 32, one key short of 4096. A 20-byte region is shorter than its 40-byte fixed
  // part. A next size of 17 is not a multiple of the 16-byte AES block, so decryption fails.
  const Case cases[] = {
      {"own type", tamper(2, [](auto& b) { b[0] = 3; }),
       {"[ExtractRegionData] Decryped Region Type not match\n", "[ExtractRegionData] Expect: 2, Actual: 3\n"}},
      {"own size", tamper(3, [](auto& b) { SetRegionField(b, 8, b.size() + 1); }),
       {"[ExtractRegionData] Decryped Region RegionSize not match\n", "[ExtractRegionData] Expect: "}},
      {"data past the region", tamper(5, [](auto& b) { SetRegionField(b, 32, b.size() - 39); }),
       {"[ExtractRegionData] Decryped Region RegionSize not match\n"}},
      {"data past the buffer", tamper(4, [](auto& b) { b.resize(40 + 4097); SetRegionField(b, 8, b.size()); SetRegionField(b, 32, 4097); }),
       {"[ExtractRegionData] Decryped Region RegionSize not match\n", "Expect: 4096, Actual: 4097\n"}},
      {"key map of 127 keys", tamper(4, [](auto& b) { b.resize(40 + 4064); SetRegionField(b, 8, b.size()); SetRegionField(b, 32, 4064); }),
       {"[PrepareExtractImages] Error, KeyMap not set\n", "[PrepareExtractImages] KeyMap holds 4064 bytes, expected 4096\n"}},
      {"region shorter than its fixed part", tamper(1, [](auto& b) { b.resize(20); SetRegionField(b, 8, 20); }),
       {"[ExtractRegionData] Decryped Region RegionSize not match\n"}},
      {"next size zero", tamper(4, [](auto& b) { SetRegionField(b, 24, 0); }),
       {"[ExtractRegionData] Extracting FileIndex...\n", "[ExtractRegionData] Werid Next Region Size: 0\n"}},
      {"next size above a mebibyte", tamper(4, [](auto& b) { SetRegionField(b, 24, 0x100001); }),
       {"[ExtractRegionData] Werid Next Region Size: 1048577\n"}},
      // The specified line shows the low 32 bits only; the next one tells the size.
      {"next size of 2^40", tamper(4, [](auto& b) { SetRegionField(b, 24, 1ull << 40); }),
       {"[ExtractRegionData] Werid Next Region Size: 0\n",
        "[ExtractRegionData] Region Size: 1099511627776, expected 1 to 1048576\n"}},
      {"next region truncated", tamper(4, [](auto& b) { SetRegionField(b, 24, 0x100000); }),
       {"[ExtractRegionData] Failed to Read from Source File: "}},
      {"next size not a cipher length", tamper(4, [](auto& b) { SetRegionField(b, 24, 17); }),
       {"[ExtractRegionData] Decrypt Region Failed\n"}},
      {"metadata unreadable", [](PackageManifest& m) { m.metadataXml = "<Metadata"; },
       {"Failed to parse MetaData from buffer, keep old MetaData.\n",
        "Failed to pasre Config Files due to invalid platform\n", "Failed to parse Data of Region: Patch\n"}},
      {"empty file index", [](PackageManifest& m) { m.tamperRegion = [](int32_t t, auto& b) { if (t == 5) { b.resize(40); SetRegionField(b, 8, 40); SetRegionField(b, 32, 0); } }; },
       {"Input XmlFileInfoBufSize is 0\n", "Failed to parse Data of Region: FileIndex\n"}},
      {"file index not xml", tamper(5, [](auto& b) { RenameAll(b, "</fileinfo>", "</fileinfX>"); }),
       {"Failed to Parse XmlFileInfoBuf, Error: "}},
      {"file index without its root", tamper(5, [](auto& b) { RenameAll(b, "fileinfo", "Fileinfo"); }),
       {"[PrepareExtractImages] Error, FileInfo List is empty\n"}},
      {"images first", [](PackageManifest& m) { m.regionOrder = {}; },
       {"[PrepareExtractImages] Error, KeyMap not set\n",
        "[PrepareExtractImages] Region chain ended at descriptor type 6 before the KeyMap region\n"}},
      {"walk ends on a header descriptor", [](PackageManifest& m) { m.lastDescriptorType = 0; },
       {"[ExtractRegionData] Extracting Region Info...Success\n", "[PrepareExtractImages] Error, Encrypted Images Size is not set\n"}},
      {"walk ends on an unknown type", [](PackageManifest& m) { m.lastDescriptorType = 7; },
       {"[PrepareExtractImages] Error, Encrypted Images Size is not set\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageManifest m = QualcommManifest();
    c.change(m);
    const LoggedRun run = WriteAndOpen(m);
    EXPECT_FALSE(run.result);
    // Some of these messages go to the console and not the log, so both are searched.
    for (const char* message : c.messages) EXPECT_THAT(run.log + run.console, HasSubstr(message));
  }
  // A flipped bit in the header's first descriptor type ends the chain at once.
  const LoggedRun flipped = WriteAndOpen(QualcommManifest(), [](const std::filesystem::path& path) {
    // 0x01000001 is type 1 with bit 24 also set, and it is logged as 16777217. No region has that
    // type, so the walk ends before the key map.
    const int32_t type = 0x01000001;
    PatchBytes(path, offsetof(PackageImageHeader, FirstRegion), &type, sizeof type);
  });
  EXPECT_FALSE(flipped.result);
  EXPECT_THAT(flipped.log, HasSubstr("[PrepareExtractImages] Error, KeyMap not set\n"));
  EXPECT_THAT(flipped.log, HasSubstr("[PrepareExtractImages] Region chain ended at descriptor type 16777217 before "
                                     "the KeyMap region\n"));
}

TEST(PackageImageReader, UnreadableMetadataIsLoggedAsAFailureWithThePackageAndTheReasonNeverAsASuccess) {
  PackageManifest m = QualcommManifest();
  m.metadataXml = "<Metadata";
  const auto written = WriteTestPackage(m, kContents);
  RawProgramConfig model;
  const LoggedRun run = RunWithLog([&] {
    PackageImageReader reader;
    reader.SourceFileName = written->path.string();
    reader.RawProgram = &model;
    return reader.PrepareExtractImages();
  });
  EXPECT_FALSE(run.result);
  // The failure line must name the package path, and the next line the parser's reason.
  EXPECT_THAT(run.log, HasSubstr("[ExtractRegionData] Failed to parse Metadata of Source File: " + written->path.string()));
  EXPECT_THAT(run.log, HasSubstr("[ExtractRegionData] Reason: the metadata text is no well-formed XML: "));
  // A metadata failure must never also be logged as a success.
  EXPECT_THAT(run.log, Not(HasSubstr("Extracting Metadata...Success")));
}

TEST(PackageImageReader, RegionOfExactlyOneMebibyteIsRead) {
  PackageManifest m = QualcommManifest();
  // Padding after the data brings the ciphertext to exactly 0x100000 bytes.
  m.tamperRegion = [](int32_t type, std::vector<uint8_t>& block) {
    if (type != kRegionKeyMap) return;
    block.resize(0x100000 - 16);
    SetRegionField(block, 8, block.size());
  };
  const auto written = WriteTestPackage(m, kContents);
  EXPECT_EQ(written->layout.regionStoredSize.at(kRegionKeyMap), 0x100000u);
  RawProgramConfig model;
  PackageImageReader reader;
  reader.SourceFileName = written->path.string();
  reader.RawProgram = &model;
  // A next-region size equal to the upper bound is accepted. The chain refuses only sizes above
  // 1048576.
  EXPECT_TRUE(reader.PrepareExtractImages());
}

TEST(PackageImageReader, RefusesToStartWithoutFileOrModels) {
  const LoggedRun run = RunWithLog([] {
    PackageImageReader reader;
    // With no SourceFileName the reader refuses before touching any file. Once a name is set, it
    // then refuses for lack of a model.
    const bool noName = !reader.ExtractRegionData();
    reader.SourceFileName = "package.zvpi";
    const bool noModel = !reader.ExtractRegionData();
    // With no file table loaded, both an empty name and an unknown name return nullptr, each with
    // its own log line.
    return noName && noModel && reader.GetFileInfo("") == nullptr && reader.GetFileInfo("a") == nullptr;
  });
  EXPECT_TRUE(run.result);
  EXPECT_THAT(run.log, HasSubstr("[ExtractRegionData] SourceFileName not set yet\n"));
  EXPECT_THAT(run.log, HasSubstr("[ExtractRegionData] Platform FileInfo not init yet\n"));
  EXPECT_THAT(run.log, HasSubstr("[GetFileInfo] Error, Input File Name is empty\n"));
  EXPECT_THAT(run.log, HasSubstr("[GetFileInfo] Error, File Name: a ot found in FileInfo List\n"));
}
