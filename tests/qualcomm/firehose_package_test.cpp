// Programming from the package image and from backups whose blocks do not match the
// pieces, checked byte for byte on what goes out of the port.
#include <gtest/gtest.h>

#include <functional>

#include <filesystem>

#include "core/records/partition_records.h"
#include "package/decoded_piece_cache.h"
#include "package/rawprogram_config.h"
#include <openssl/evp.h>
#include "package/zv_encode.h"
#include "support/bounded_wait.h"
#include "support/external_tool.h"
#include "support/firehose_script.h"
#include "support/firehose_sim_phone.h"
#include "support/global_log_capture.h"
#include "support/package_writer.h"
#include "support/temp_dir.h"

namespace {
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

ProgramNodeStruct Node(const std::string& sectorSize, const std::string& sectors,
                       const std::string& start) {
  ProgramNodeStruct node;
  node.label = "persist";
  node.SECTOR_SIZE_IN_BYTES = sectorSize;
  node.num_partition_sectors = sectors;
  node.physical_partition_number = "0";
  node.start_sector = start;
  return node;
}

class FirehoseRestoreTest : public FirehoseScriptTest {
 protected:
  // A backup file of enciphered blocks holding `blocks` bytes each, cut from `data`.
  void WriteBackup(const std::string& name, const std::vector<uint8_t>& data,
                   const std::vector<size_t>& blocks) {
    std::vector<uint8_t> file;
    size_t at = 0;
    for (size_t size : blocks) {
      ZVEncodeHeader header{};
      header.EncodeType = kEncodeEncrypt;
      header.EncryptionType = kEncryptionAes256Cbc;
      std::memcpy(header.Key(), key_.data(), 32);
      std::memcpy(header.Iv(), iv_.data(), 16);
      header.ParamSize1 = 32;
      header.ParamSize2 = 16;
      std::vector<uint8_t> encoded(size + 32);
      uint64_t encodedSize = encoded.size();
      const uint64_t plainSize = size;
      ASSERT_TRUE(ZVEncodeBuffer(encoded.data(), &encodedSize, data.data() + at, &plainSize, &header));
      std::memset(header.Params, 0, sizeof header.Params);
      header.ParamSize1 = header.ParamSize2 = 0;
      const auto* raw = reinterpret_cast<const uint8_t*>(&header);
      file.insert(file.end(), raw, raw + sizeof header);
      file.insert(file.end(), encoded.begin(), encoded.begin() + static_cast<long>(encodedSize));
      at += size;
    }
    WriteFileBytes(dir_.Path() / name, file);
  }

  TempDir dir_;
  std::vector<uint8_t> key_ = std::vector<uint8_t>(32, 0x42);
  std::vector<uint8_t> iv_ = std::vector<uint8_t>(16, 0x17);
};

TEST_F(FirehoseRestoreTest, BlocksAreLaidBackToBackAcrossPieces) {
  client_.readBackDir = dir_.Path().string();
  client_.configureParams.payloadSize = 4096;  // smaller than the blocks of the backup
  const std::vector<uint8_t> data = Bytes(TestContent(32 * 512, 3, false));
  WriteBackup("0badf00d", data, {5000, 9000, 16384 - 14000});
  Answer(Ack());
  Answer(Ack());
  ProgramNodeStruct node = Node("512", "32", "0");
  ASSERT_EQ(client_.SendProgramCommandAndDecrypt(&node, key_.data(), 32, iv_.data(), 16, "0badf00d"),
            FH_SUCCESS);
  ASSERT_EQ(Writes().size(), 5u);  // the command and four pieces of 4096 bytes
  std::vector<uint8_t> sent;
  for (size_t i = 1; i < Writes().size(); ++i) {
    EXPECT_EQ(Writes()[i].size(), 4096u);
    sent.insert(sent.end(), Writes()[i].begin(), Writes()[i].end());
  }
  EXPECT_EQ(sent, data);
}

TEST_F(FirehoseRestoreTest, ShortOrDamagedBackups) {
  client_.readBackDir = dir_.Path().string();
  const std::vector<uint8_t> data = Bytes(TestContent(8 * 512, 4, false));
  WriteBackup("short", data, {2048});
  std::vector<uint8_t> badMagic = ReadFileBytes(dir_.Path() / "short");
  badMagic[0] = 'X';
  WriteFileBytes(dir_.Path() / "magic", badMagic);
  ProgramNodeStruct node = Node("512", "8", "0");
  for (const auto& [name, expected] : {std::pair<const char*, int32_t>{"short", FH_READ_SOURCE},
                                       {"magic", FH_BAD_BACKUP_BLOCK}}) {
    script_->reads.clear();
    Answer(Ack());
    EXPECT_EQ(client_.SendProgramCommandAndDecrypt(&node, key_.data(), 32, iv_.data(), 16, name),
              expected)
        << name;
  }
}

TEST_F(FirehoseRestoreTest, BackupIsRefusedWhenTheCipherFails) {
  client_.readBackDir = dir_.Path().string();
  ProgramNodeStruct node = Node("512", "1", "0");
  // A key longer than the header's key field cannot be used.
  std::vector<uint8_t> longKey(40, 1);
  EXPECT_EQ(client_.SendReadCommandAndEncrypt(&node, longKey.data(), 40, iv_.data(), 16, "f00d"),
            FH_BAD_ARGUMENT);
  EXPECT_TRUE(Writes().empty());
}

class FirehosePackageTest : public ::testing::Test {
 protected:
  // A package holding boot.img; its partition digest is the SHA-256 of the whole range.
  void MakePackage(size_t imageSize, uint64_t rangeBytes, bool upperCaseDigest,
                   std::function<void(const std::string&, size_t, std::vector<uint8_t>&)> tamper = {},
                   std::function<void(FileInfoStruct&)> tamperEntry = {}) {
    const std::string image = TestContent(imageSize, 9, true);
    image_ = Bytes(image);
    std::filesystem::create_directories(dir_.Path() / "src");
    WriteFileBytes(dir_.Path() / "src" / "boot.img", image_);
    std::vector<uint8_t> range = image_;
    range.resize(rangeBytes, 0);
    WriteFileBytes(dir_.Path() / "range.bin", range);
    std::string digest = Sha256OfFile(dir_.Path() / "range.bin");
    if (upperCaseDigest) {
      for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    PackageManifest manifest;
    manifest.files = {{"boot.img", ChunkKind::kLzma2, 5, false, digest}};
    manifest.tamperInner = tamper;
    manifest.tamperEntry = tamperEntry;
    const std::filesystem::path package = dir_.Path() / "fw.zvpi";
    ASSERT_TRUE(WritePackage(dir_.Path() / "src", manifest, package));
    package_ = package.string();
  }

  static std::string Sha256OfFile(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    uint8_t digest[32];
    unsigned size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return FirehoseClient::TokenToHexString(digest);
  }

  // What a session gives the client: the project the phone checks.
  static void Use(FirehoseClient& client) { client.projectCode = "ZV2401"; }

  // A program from the package, as a session of a packaged firmware runs it.
  int32_t Program(FirehoseSimPhone& phone, const ProgramNodeStruct& node) {
    phone.client.packaged = true;
    phone.client.packagePath = package_;
    if (!phone.client.OpenPackage(package_)) return -1;
    return phone.client.SendProgramCommand(&node);
  }

  FirehoseSimConfig Config(const std::string& name) const {
    FirehoseSimConfig config;
    config.luns = {{(dir_.Path() / (name + "_lun0")).string(), 4096, 4096}};
    config.projectCode = "ZV2401";
    return config;
  }

  ShortFirehoseWaits waits_;
  TempDir dir_;
  std::vector<uint8_t> image_;
  std::string package_;
};

TEST_F(FirehosePackageTest, ProgramFromPackageIsVerifiedByTheDevicesDigest) {
  MakePackage(10000, 4 * 4096, false);
  FirehoseSimConfig config = Config("a");
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  ProgramNodeStruct node = Node("4096", "4", "10");
  node.filename = "boot.img";
  ASSERT_EQ(Program(phone, node), FH_SUCCESS);
  EXPECT_NE(phone.Device().Record().commands.back().find("Sha256Verify=\"1\""), std::string::npos);
  std::vector<uint8_t> lun = ReadFileBytes(config.luns[0].path);
  std::vector<uint8_t> expected = image_;
  expected.resize(4 * 4096, 0);
  EXPECT_EQ(std::vector<uint8_t>(lun.begin() + 10 * 4096, lun.begin() + 14 * 4096), expected);
}

TEST_F(FirehosePackageTest, DigestMismatchFails) {
  const std::pair<bool, bool> cases[] = {{true, false}, {false, true}};  // upper case; wrong digest
  for (const auto& [upperCase, wrongDigest] : cases) {
    MakePackage(6000, 2 * 4096, upperCase);
    FirehoseSimConfig config = Config(upperCase ? "upper" : "wrong");
    config.faults.wrongDigest = wrongDigest;
    FirehoseSimPhone phone(config);
    Use(phone.client);
    ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
    ProgramNodeStruct node = Node("4096", "2", "0");
    node.filename = "boot.img";
    EXPECT_EQ(Program(phone, node), FH_DIGEST_MISMATCH) << upperCase;
  }
}
// A phone that pauses after its first closing log (hashing the range) past the silence
// that ends an answer: the answer came without its response, which is no answer, never a
// digest that differs.
TEST_F(FirehosePackageTest, AnAnswerCutBeforeTheDigestLineIsNoAnswerNotAMismatch) {
  MakePackage(6000, 2 * 4096, false);
  FirehoseSimConfig config = Config("hashing");
  config.faults.digestDelayMs = 10 * GlobalTiming().firehoseSilenceMs;
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  ProgramNodeStruct node = Node("4096", "2", "0");
  node.filename = "boot.img";
  GlobalLogCapture log;
  EXPECT_EQ(Program(phone, node), FH_NO_ANSWER);
  const std::string text = log.StopAndRead();
  EXPECT_EQ(text.find("Sha256 Verify Failed"), std::string::npos) << text;
  EXPECT_NE(text.find("[SendProgramCommand] Failed to Get Response Command\n"), std::string::npos) << text;
}

TEST_F(FirehosePackageTest, AChunkThatDoesNotDecodeEndsTheProgramAfterThePiecesBeforeIt) {
  // Four chunks of 4 KiB; the third's and the fourth's compressed bytes are damaged: the
  // fourth may be decoded first, but only the third's failure is told.
  MakePackage(4 * 4096, 8 * 4096, false, [](const std::string&, size_t chunk, std::vector<uint8_t>& inner) {
    if (chunk >= 2) std::fill(inner.end() - 16, inner.end(), 0xEE);
  });
  FirehoseSimConfig config = Config("damaged");
  config.maxPayloadSupported = 4096;  // a piece per chunk
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  ProgramNodeStruct node = Node("4096", "8", "0");
  node.filename = "boot.img";
  GlobalLogCapture capture;
  EXPECT_EQ(Program(phone, node), FH_READ_SOURCE);
  const std::string log = capture.StopAndRead();
  ExpectLinesInOrder(log, {"[PsrRead] Decompressed Image Data Failed",
                           "[SendProgramCommand] Failed to Read File from Package Image"});
  EXPECT_EQ(log.find("[PsrRead] Decompressed Image Data Failed") ,
            log.rfind("[PsrRead] Decompressed Image Data Failed")) << log;
  EXPECT_EQ(log.find("Failed to Read File from Package Image"), log.rfind("Failed to Read File from Package Image"))
      << log;
  // The phone stores what it received beside its link, a moment later.
  const std::vector<uint8_t> before(image_.begin(), image_.begin() + 2 * 4096);
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<uint8_t> lun = ReadFileBytes(config.luns[0].path);
    return std::equal(before.begin(), before.end(), lun.begin());
  }));
}

// The file table promises a chunk more than the package holds: the program fails where
// the chunks end, rather than sending zeros in their place.
TEST_F(FirehosePackageTest, AFileShorterThanItsRecordedLengthFails) {
  MakePackage(2 * 4096, 4 * 4096, false, {}, [](FileInfoStruct& entry) { entry.OriginalLength += 4096; });
  FirehoseSimConfig config = Config("short");
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  ProgramNodeStruct node = Node("4096", "4", "0");
  node.filename = "boot.img";
  GlobalLogCapture capture;
  EXPECT_EQ(Program(phone, node), FH_READ_SOURCE);
  const std::string log = capture.StopAndRead();
  EXPECT_NE(log.find("[SendProgramCommand] Failed to Read File from Package Image"), std::string::npos) << log;
}
// While one program's answer is awaited, the next program's first pieces are decoded;
// that program then reads them, so each of its pieces is made once.
TEST_F(FirehosePackageTest, TheNextProgramsFirstPiecesAreDecodedWhileAProgramIsAnswered) {
  const std::string system = TestContent(3 * 1024 * 1024 + 100, 4, true);
  std::filesystem::create_directories(dir_.Path() / "two");
  WriteFileBytes(dir_.Path() / "two" / "boot.img", Bytes(TestContent(10000, 3, true)));
  WriteFileBytes(dir_.Path() / "two" / "system.img", Bytes(system));
  PackageManifest manifest;
  manifest.files = {{"boot.img", ChunkKind::kLzma2, 5, false, ""}, {"system.img", ChunkKind::kLzma2, 6, false, ""}};
  package_ = (dir_.Path() / "two.zvpi").string();
  ASSERT_TRUE(WritePackage(dir_.Path() / "two", manifest, package_));
  FirehoseSimConfig config = Config("next");
  config.luns[0].sectorCount = 2048;
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  ASSERT_EQ(phone.client.configureParams.payloadSize, 1024 * 1024);
  ProgramNodeStruct boot = Node("4096", "4", "0");
  boot.filename = "boot.img";
  ProgramNodeStruct next = Node("4096", "1024", "16");
  next.filename = "system.img";
  const FirehoseClient::ProgramOrderScope order = phone.client.BeginPrograms({&boot, &next});
  DecodedPieceCache& pieces = StationDecodedPieces();
  // boot.img is two pieces (a piece holds the whole chunks that fit the bytes left: two of
  // its three), system.img four.
  const uint64_t expected = pieces.PiecesMade() + 2 + 4;
  ASSERT_EQ(Program(phone, boot), FH_SUCCESS);
  EXPECT_TRUE(WaitUntil([&] { return pieces.PiecesMade() == expected; })) << "system.img not decoded early";
  ASSERT_EQ(phone.client.SendProgramCommand(&next), FH_SUCCESS);
  EXPECT_EQ(pieces.PiecesMade(), expected) << "system.img's pieces made again";
  const std::vector<uint8_t> lun = ReadFileBytes(config.luns[0].path);
  EXPECT_TRUE(std::equal(system.begin(), system.end(), lun.begin() + 16 * 4096));
}
}  // namespace
