// Formats checked against tools that no one here wrote: a package built by the openssl and
// xz command lines (tests/fixtures/package/make_fixture.sh) must open and stream back, and
// blocks and regions we write must open with those tools.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/bundle.h"
#include "package/package_image_reader.h"
#include "package/rawprogram_config.h"
#include "package/sha256_hex.h"
#include "package/zv_encode.h"
#include "support/external_tool.h"
#include "support/package_writer.h"
#include "support/temp_dir.h"

namespace {

// With FT_SOURCE_DIR unset, the fixture path is relative to the working directory, so the test
// then has to run from the source root.
std::string FixturePath() {
  const char* root = std::getenv("FT_SOURCE_DIR");
  return std::string(root ? root : ".") + "/tests/fixtures/package/fixture.zvpi";
}

// Copies the text's chars into bytes so it compares directly with ReadFileBytes.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(IndependentPackage, OpensAndEveryFileStreamsBackWithItsDigest) {
  RawProgramConfig model;
  PackageImageReader reader;
  reader.SourceFileName = FixturePath();
  reader.RawProgram = &model;
  ASSERT_TRUE(reader.PrepareExtractImages());
  // The fixture script writes metadata for platform 0 with project FIXTURE, and one partition and
  // three files.
  EXPECT_EQ(reader.Platform(), 0);
  EXPECT_EQ(reader.MetaData().GetInfo(MetaDataInfo::ProjectInfo, MetaDataInfo::Project),
            std::vector<std::string>{"FIXTURE"});
  ASSERT_EQ(model.PartitionTable.size(), 1u);

  PackageFileReader& files = reader.FileReader();
  ASSERT_EQ(files.FileInfoList.size(), 3u);
  for (const FileInfoStruct& entry : files.FileInfoList) {
    SCOPED_TRACE(entry.Name);
    ASSERT_TRUE(files.PsrOpen(entry.Name));
    std::vector<uint8_t> content;
    std::vector<uint8_t> buffer(4096);
    // Requests of 4096 bytes with a call cap, as in the reader tests, so a reader that never
    // reports the end fails instead of hanging.
    for (int calls = 0;; ++calls) {
      ASSERT_LT(calls, 100000) << "PsrRead never reached the end of the file";
      uint64_t size = buffer.size();
      ASSERT_TRUE(files.PsrRead(buffer.data(), &size));
      if (size == 0) break;
      content.insert(content.end(), buffer.begin(), buffer.begin() + static_cast<long>(size));
    }
    files.PsrClose();
    // The streamed length must equal OriginalLength from the file table, and the digest the one
    // the table stores.
    EXPECT_EQ(static_cast<int64_t>(content.size()), entry.OriginalLength);
    const uint64_t length = content.size();
    EXPECT_EQ(CalcSha256Hex(content.data(), &length), files.GetFileSha256Hash(entry.Name));
  }
}

TEST(IndependentPackage, OurBlocksOpenWithTheCommandLineTools) {
  TempDir dir;
  const std::string data = TestContent(20000, 1, true);

  // The test expects xz in raw mode with a 16 MiB dictionary to decode this payload. The LZMA2
  // block is therefore taken to be a bare LZMA2 stream.
  ZVEncodeHeader lzma2{};
  lzma2.EncodeType = kEncodeCompress;
  lzma2.CompressionType = kCompressionLzma2;
  // 1024 bytes of room beyond the input leave space even if the data does not shrink.
  std::vector<uint8_t> payload(data.size() + 1024);
  uint64_t size = payload.size();
  const uint64_t length = data.size();
  ASSERT_TRUE(ZVEncodeBuffer(payload.data(), &size, reinterpret_cast<const uint8_t*>(data.data()), &length, &lzma2));
  // ZVEncodeBuffer reports the bytes it wrote through size. Trimming to that length keeps the
  // unused room out of the file that xz reads.
  payload.resize(size);
  WriteFileBytes(dir.Path() / "block.raw", payload);
  ASSERT_EQ(RunExternalTool({"xz", "--format=raw", "--lzma2=dict=16MiB", "-d", "--suffix=.raw", "-k",
                             (dir.Path() / "block.raw").string()}),
            0);
  EXPECT_EQ(ReadFileBytes(dir.Path() / "block"), Bytes(data));

  ZVEncodeHeader aes{};
  aes.EncodeType = kEncodeEncrypt;
  aes.EncryptionType = kEncryptionAes256Cbc;
  // A fixed pattern in Params makes the key and IV that Key() and Iv() expose known and
  // repeatable.
  for (int i = 0; i < 48; ++i) aes.Params[i] = static_cast<uint8_t>(3 * i);
  // CBC with standard padding adds 1 to 16 bytes. openssl enc -d strips that padding by default,
  // so 32 bytes of room is enough.
  payload.assign(data.size() + 32, 0);
  size = payload.size();
  ASSERT_TRUE(ZVEncodeBuffer(payload.data(), &size, reinterpret_cast<const uint8_t*>(data.data()), &length, &aes));
  payload.resize(size);
  WriteFileBytes(dir.Path() / "cipher", payload);
  // openssl takes the key and IV as hex on the command line, so HexOf turns the header's raw bytes
  // into text.
  ASSERT_EQ(RunExternalTool({"openssl", "enc", "-d", "-aes-256-cbc", "-K",
                             HexOf({aes.Key(), aes.Key() + kZVKeyLength}), "-iv",
                             HexOf({aes.Iv(), aes.Iv() + kZVIvLength}), "-in", (dir.Path() / "cipher").string(),
                             "-out", (dir.Path() / "plain").string()}),
            0);
  EXPECT_EQ(ReadFileBytes(dir.Path() / "plain"), Bytes(data));
}

TEST(IndependentPackage, OurRegionsOpenWithTheRegionKeys) {
  PackageManifest manifest;
  manifest.files = {{"a.img", ChunkKind::kCopy, 0}};
  const auto written = WriteTestPackage(manifest, {{"a.img", "a"}});
  const std::vector<uint8_t> package = ReadFileBytes(written->path);
  // The layout records where the metadata region sits in the package and how many stored bytes it
  // takes.
  const uint64_t offset = written->layout.regionOffset.at(kRegionMetadata);
  const uint64_t stored = written->layout.regionStoredSize.at(kRegionMetadata);
  WriteFileBytes(written->dir.Path() / "region", {package.begin() + static_cast<long>(offset),
                                                  package.begin() + static_cast<long>(offset + stored)});
  // The region is expected to decrypt with the bundle's first region key and IV. The secrets are
  // read by name and never written into the test.
  const auto key = BundleSecret("PACKAGE_REGION_KEY_1");
  const auto iv = BundleSecret("PACKAGE_REGION_IV_1");
  ASSERT_EQ(RunExternalTool({"openssl", "enc", "-d", "-aes-256-cbc", "-K", HexOf({key.begin(), key.end()}), "-iv",
                             HexOf({iv.begin(), iv.end()}), "-in", (written->dir.Path() / "region").string(), "-out",
                             (written->dir.Path() / "plain").string()}),
            0);
  const std::vector<uint8_t> plain = ReadFileBytes(written->dir.Path() / "plain");
  // 40 bytes is the region's fixed part: int32 type at 0, uint64 own size at 8, and uint64 data
  // length at 32, with the data from byte 40.
  ASSERT_GE(plain.size(), 40u);
  int32_t type = 0;
  uint64_t ownSize = 0;
  uint64_t dataLength = 0;
  std::memcpy(&type, plain.data(), 4);
  std::memcpy(&ownSize, plain.data() + 8, 8);
  std::memcpy(&dataLength, plain.data() + 32, 8);
  EXPECT_EQ(type, kRegionMetadata);
  // The own size must equal the decrypted length, which shows the padding lies outside what the
  // region counts.
  EXPECT_EQ(ownSize, plain.size());
  EXPECT_EQ(std::string(plain.begin() + 40, plain.begin() + 40 + static_cast<long>(dataLength)), manifest.metadataXml);
}
