// The Firehose client against the simulated phone: bring-up, program and read round
// trips through the LUN files, backups between two phones, and the phone's faults.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/records/partition_records.h"
#include "package/zv_encode.h"
#include "qualcomm/qcom_progress_scale.h"
#include "support/bounded_wait.h"
#include "support/external_tool.h"
#include "support/firehose_sim_phone.h"
#include "support/temp_dir.h"

namespace {
// Runs the Firehose client against a simulated phone whose LUNs are files in a temporary folder,
// and checks each command both by its result code and by the bytes left in those files. A test
// builds a FirehoseSimConfig with Config, may plant content with WriteLun, opens a
// FirehoseSimPhone, hands its client the read-back folder and project with Use, and usually calls
// BringUp before any data command, because the phone refuses data commands until configure and the
// project check have passed. The phone's Record() lists the commands it received, so a test can
// prove that a refused call sent nothing. The fault cases run twice, with the answer grace and
// with the grace as long as the silence. LUN 0 is 2048 sectors of 4096 bytes.
constexpr uint64_t kLun0Sectors = 2048;         // 8 MiB of 4096-byte sectors
// 1100000 × 512 is 563,200,000 bytes, enough for the 524304-sector read that starts at sector 34
// and ends at sector 524338.
constexpr uint64_t kLun1Sectors = 1100000;      // ~537 MiB of 512-byte sectors, sparse

// Progress sink that keeps only the positions it is sent, so a test can compare them with what the
// progress scale should report; text rows and progress starts are dropped.
class RecordingSink : public RowStatusSink {
 public:
  void SendRowText(int32_t, RowTextKind, std::string_view) override {}
  void StartRowProgress(int32_t, int32_t) override {}
  void SendRowPosition(int32_t, int32_t position) override { positions.push_back(position); }
  std::vector<int32_t> positions;
};

// Deterministic filler: each byte is derived from its index and the seed, so different seeds give
// distinguishable content and a misplaced piece shows up as a mismatch.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u + seed * 0x9E3779B9u) >> 13);
  return bytes;
}

// Every field is text, as in a parsed rawprogram file; start may also be an expression such as
// NUM_DISK_SECTORS-5. that only the phone evaluates.
ProgramNodeStruct Node(const std::string& label, const std::string& sectorSize,
                       const std::string& sectors, const std::string& lun, const std::string& start) {
  ProgramNodeStruct node;
  node.label = label;
  node.SECTOR_SIZE_IN_BYTES = sectorSize;
  node.num_partition_sectors = sectors;
  node.physical_partition_number = lun;
  node.start_sector = start;
  return node;
}

class FirehoseSimTest : public ::testing::Test {
 protected:
  std::filesystem::path ReadBackDir() const { return dir_.Path() / "ReadBackFiles"; }
  // What a session gives the client for its run: the read-back folder and the project.
  void Use(FirehoseClient& client) const {
    client.readBackDir = ReadBackDir().string();
    client.projectCode = "ZV2401";
  }

  // Both LUN files are named after `name`, so two phones in one test (old and new board) never
  // share storage; the project code matches the one Use gives the client, so the project check
  // passes unless a test changes it.
  FirehoseSimConfig Config(const std::string& name) const {
    FirehoseSimConfig config;
    config.luns = {{(dir_.Path() / (name + "_lun0")).string(), 4096, kLun0Sectors},
                   {(dir_.Path() / (name + "_lun1")).string(), 512, kLun1Sectors}};
    config.projectCode = "ZV2401";
    return config;
  }

  // Reads `size` bytes at `offset` straight from the LUN file; if the file is shorter, the read
  // stops early and the rest of the buffer keeps its zero initialisation, which is also what an
  // unwritten sector holds.
  static std::vector<uint8_t> LunBytes(const FirehoseSimConfig& config, int lun, uint64_t offset,
                                       size_t size) {
    std::vector<uint8_t> bytes(size);
    std::ifstream file(config.luns[static_cast<size_t>(lun)].path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
  }
  // An fstream opened with in|out does not create a file, so a missing one is created empty first;
  // seeking past the end and writing extends the file. Tests call this before constructing the
  // phone.
  static void WriteLun(const FirehoseSimConfig& config, int lun, uint64_t offset,
                       const std::vector<uint8_t>& bytes) {
    const std::string& path = config.luns[static_cast<size_t>(lun)].path;
    if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  ShortFirehoseWaits waits_;
  TempDir dir_;
};

// With maxPayloadSupported at 65536, the negotiated payload must be exactly that value.
TEST_F(FirehoseSimTest, BringUpNegotiatesAndPassesTheProjectCheck) {
  FirehoseSimConfig config = Config("a");
  config.maxPayloadSupported = 65536;
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_TRUE(phone.Opened());
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  EXPECT_EQ(phone.client.zvFeatures.chipSerial, "deadbeef");
  EXPECT_EQ(phone.client.configureParams.payloadSize, 65536);
  EXPECT_EQ(phone.client.storageInfo.totalActiveLu, static_cast<int32_t>(config.luns.size()));
  // One bit per LUN: with two LUNs the mask is (1 << 2) - 1 = 3.
  EXPECT_EQ(phone.client.storageInfo.lunEnableBitmask, (1 << config.luns.size()) - 1);
  EXPECT_TRUE(phone.client.zvFeatures.supported[1]);
  EXPECT_TRUE(phone.Device().Record().projectVerified);
  // Fresh tokens every time, each with its own digest the phone accepts.
  ASSERT_EQ(phone.client.SendZVProjectVerifyCommand(), FH_SUCCESS);
  const auto commands = phone.Device().Record().commands;
  // The last two commands are the bring-up's project check and the one just sent; identical text
  // would mean reused tokens.
  EXPECT_NE(commands[commands.size() - 1], commands[commands.size() - 2]);
  EXPECT_NE(commands.back().find("<zvprojectverify  token1=\""), std::string::npos);
  // Every token byte is 0 to 126: the first digit of each pair is 0 to 7.
  for (const char* name : {"token1=\"", "token3=\""}) {
    // Each token is 64 hex digits, so 32 bytes; the even positions are the high digit of each
    // byte.
    const size_t at = commands.back().find(name) + std::strlen(name);
    const std::string token = commands.back().substr(at, 64);
    for (size_t i = 0; i < token.size(); i += 2) EXPECT_LE(token[i], '7') << name << token;
  }
}

TEST_F(FirehoseSimTest, ThePhoneRefusesWhatAPhoneRefuses) {
  FirehoseSimConfig config = Config("strict");
  config.memoryName = "EMMC";  // the client asks for UFS first
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.client.GetInitInput(), FH_SUCCESS);
  ProgramNodeStruct erase = Node("misc", "4096", "2", "0", "8");
  // The erase is valid in every other way, so a NAK here comes from its order, not its fields.
  EXPECT_EQ(phone.client.SendEraseCommand(&erase), FH_NAK);  // before configure
  ASSERT_EQ(phone.client.SendConfigureCommand(), FH_SUCCESS);
  // The client's configure succeeded against an EMMC phone, and the phone kept a payload of
  // 0x100000 bytes (1 MiB).
  EXPECT_EQ(phone.Device().Record().payloadSize, 0x100000);
  EXPECT_EQ(phone.client.SendEraseCommand(&erase), FH_NAK);  // before the project check
  ASSERT_EQ(phone.client.SendCheckZVFeatureCommand(), FH_SUCCESS);
  ASSERT_EQ(phone.client.SendZVProjectVerifyCommand(), FH_SUCCESS);
  EXPECT_EQ(phone.client.SendEraseCommand(&erase), FH_SUCCESS);
  // LUNs are numbered 0 and 1, so drive 2 does not exist.
  EXPECT_EQ(phone.client.SendSetBootableStorageDriveCommand(2), FH_NAK);  // two LUNs
  EXPECT_EQ(phone.client.SendSetBootableStorageDriveCommand(1), FH_SUCCESS);
  struct Case {
    const char* value;
    const char* size;
    int32_t want;
  };
  // Values that are not decimal, or that do not fit in size_in_bytes (256 needs two bytes, 255
  // fits in one), are NAKed; the NUM_DISK_SECTORS expression is accepted because the phone
  // evaluates it.
  const Case patches[] = {{"12abc", "8", FH_NAK}, {"256", "1", FH_NAK}, {"255", "1", FH_SUCCESS},
                          {"NUM_DISK_SECTORS-5.", "8", FH_SUCCESS}, {"-1", "8", FH_NAK}};
  for (const Case& c : patches) {
    PatchNodeStruct patch;
    patch.SECTOR_SIZE_IN_BYTES = "4096";
    patch.byte_offset = "0";
    patch.filename = "DISK";
    patch.physical_partition_number = "0";
    patch.size_in_bytes = c.size;
    patch.start_sector = "3";
    patch.value = c.value;
    EXPECT_EQ(phone.client.SendPatchCommand(&patch), c.want) << c.value;
  }
}

TEST_F(FirehoseSimTest, DocumentsAreFramedByTheirXmlAndDataMayShareTheCommandsWrite) {
  FirehoseSimConfig config = Config("framing");
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  // Writes raw bytes to the port, bypassing the client's command builder, so malformed or
  // concatenated documents reach the phone exactly as given.
  const auto send = [&](const std::string& text) {
    size_t written = 0;
    return phone.client.port->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &written);
  };
  const std::string declaration = FirehoseClient::kXmlDeclaration;
  // A program cut off by the next command: refused alone, the erase still runs.
  ASSERT_EQ(send(declaration + "<data>\n    <program SECTOR_SIZE_IN_BYTES=\"4096\" " + declaration +
                 "<data>\n    <erase SECTOR_SIZE_IN_BYTES=\"4096\" num_partition_sectors=\"1\" "
                 "physical_partition_number=\"0\" start_sector=\"9\"/>\n</data>\n"),
            PORT_OK);
  std::string text;
  std::vector<std::string> documents;
  // The program document is cut off by a second XML declaration; the phone must split on
  // declarations, NAK the broken one and still run the erase.
  ASSERT_EQ(phone.client.ReadCommandInput(&text, &documents), FH_SUCCESS);
  ASSERT_EQ(documents.size(), 3u) << text;
  EXPECT_NE(documents[1].find("NAK"), std::string::npos);
  EXPECT_NE(documents[2].find("ACK"), std::string::npos);
  EXPECT_EQ(phone.Device().Record().elements.back(), "erase");
  // Only the broken program is refused; the erase is neither merged into it nor lost with it.
  EXPECT_EQ(phone.Device().Record().refused.size(), 1u);

  // Data that begins with line ends, in the same write as its program command.
  std::vector<uint8_t> data = Pattern(4096, 21);
  // Leading newline, carriage return and space would be eaten if the phone trimmed whitespace
  // after the command's closing tag as part of the document.
  data[0] = '\n';
  data[1] = '\r';
  data[2] = ' ';
  const std::string program = declaration +
                              "<data>\n    <program SECTOR_SIZE_IN_BYTES=\"4096\" num_partition_sectors=\"1\" "
                              "physical_partition_number=\"0\" start_sector=\"12\"/>\n</data>\n";
  ASSERT_EQ(send(program + std::string(data.begin(), data.end())), PORT_OK);
  // The command's ACK and the closing one: on a loaded machine they may come in two bursts.
  int acks = 0;
  // Polls until both ACKs are seen; acks accumulates across polls, because the two ACKs may arrive
  // in separate reads.
  ASSERT_TRUE(WaitUntil([&] {
    std::string answer;
    std::vector<std::string> answers;
    if (phone.client.ReadCommandInput(&answer, &answers) == FH_SUCCESS) {
      for (const std::string& document : answers) acks += document.find("value=\"ACK\"") != std::string::npos;
    }
    return acks >= 2;
  }));
  // Exactly two: a third would mean the data was also taken as a command.
  EXPECT_EQ(acks, 2);
  // Sector 12 holds the data byte for byte, including its three leading whitespace bytes.
  EXPECT_EQ(LunBytes(config, 0, 12 * 4096, 4096), data);
}

TEST_F(FirehoseSimTest, ProjectCheckFailsForAnotherProjectOrWithoutSerial) {
  FirehoseSimConfig config = Config("a");
  config.projectCode = "OTHER";
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_TRUE(phone.Opened());
  // The phone's project is OTHER, so bring-up ends in the project check's NAK.
  EXPECT_EQ(phone.BringUp(), FH_NAK);
  phone.client.zvFeatures.chipSerial.clear();
  const size_t sent = phone.Device().Record().commands.size();
  // Without a chip serial the token cannot be built, so the client refuses before writing
  // anything; the unchanged command count proves it.
  EXPECT_EQ(phone.client.SendZVProjectVerifyCommand(), FH_NO_CHIP_SERIAL);
  EXPECT_EQ(phone.Device().Record().commands.size(), sent);
}

TEST_F(FirehoseSimTest, ProgramFromLooseFileFillsTheRangeWithZeros) {
  FirehoseSimConfig config = Config("a");
  // 8192 bytes of 0xFF cover sectors 0 to 15 of LUN 1, so zero filling and any overrun are both
  // visible.
  WriteLun(config, 1, 0, std::vector<uint8_t>(8192, 0xFF));  // stale content to overwrite
  const std::vector<uint8_t> image = Pattern(1000, 1);
  WriteFileBytes(dir_.Path() / "tiny.img", image);
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  RecordingSink sink;
  RunStop stop;
  const RowReporter reporter(&sink, 0, &stop);
  int64_t done = 10;
  QcomProgressScale scale(&reporter, &done);
  phone.client.progress = &scale;
  // Four 512-byte sectors from sector 2: the range is bytes 1024 to 3071 of LUN 1.
  ProgramNodeStruct node = Node("tiny", "512", "4", "1", "2");
  node.filename = "tiny.img";
  node.FullFilePath = (dir_.Path() / "tiny.img").string();
  ASSERT_EQ(phone.client.SendProgramCommand(&node), FH_SUCCESS);
  std::vector<uint8_t> expected = image;
  // The 1000-byte image is followed by 1048 zero bytes up to the range's 2048.
  expected.resize(2048, 0);
  EXPECT_EQ(LunBytes(config, 1, 1024, 2048), expected);
  EXPECT_EQ(LunBytes(config, 1, 3072, 16), std::vector<uint8_t>(16, 0xFF));  // nothing beyond
  // The reported positions start above the shared counter's value of 10, while the counter itself
  // stays untouched.
  EXPECT_EQ(sink.positions, (std::vector<int32_t>{12, 14}));
  EXPECT_EQ(done, 10);  // the shared counter is the task's to move
  stop.Request();  // as Stop leaves it: the transfer goes on, silently
  // After the stop request the program still succeeds, but no further positions reach the sink.
  ASSERT_EQ(phone.client.SendProgramCommand(&node), FH_SUCCESS);
  EXPECT_EQ(sink.positions.size(), 2u);
  // A program from a loose file asks the phone for no digest check: Sha256Verify="0".
  EXPECT_NE(phone.Device().Record().commands.back().find(
                "<program SECTOR_SIZE_IN_BYTES=\"512\" num_partition_sectors=\"4\" "
                "physical_partition_number=\"1\" start_sector=\"2\" Sha256Verify=\"0\"/>"),
            std::string::npos);
}

TEST_F(FirehoseSimTest, ProgramRefusesBeforeSendingAnything) {
  FirehoseSimPhone phone(Config("a"));
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  WriteFileBytes(dir_.Path() / "big.img", Pattern(3000, 2));
  // 3000 bytes do not fit in 4 × 512 = 2048, so the file is refused as a source rather than cut
  // short.
  ProgramNodeStruct tooBig = Node("big", "512", "4", "1", "0");
  tooBig.filename = "big.img";
  tooBig.FullFilePath = (dir_.Path() / "big.img").string();
  // A sector size of 0 gives no byte range to work with and is refused as an argument.
  ProgramNodeStruct noSector = Node("zero", "0", "4", "1", "0");
  ProgramNodeStruct missing = Node("gone", "512", "4", "1", "0");
  missing.filename = "gone.img";
  missing.FullFilePath = (dir_.Path() / "gone.img").string();
  const size_t sent = phone.Device().Record().commands.size();
  EXPECT_EQ(phone.client.SendProgramCommand(&tooBig), FH_READ_SOURCE);
  EXPECT_EQ(phone.client.SendProgramCommand(&noSector), FH_BAD_ARGUMENT);
  EXPECT_EQ(phone.client.SendProgramCommand(&missing), FH_MISSING_FILE);
  // All three refusals happen before any command reaches the phone.
  EXPECT_EQ(phone.Device().Record().commands.size(), sent);
}

TEST_F(FirehoseSimTest, ProgramFromBufferAndEmptyRange) {
  FirehoseSimConfig config = Config("a");
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  const std::vector<uint8_t> data = Pattern(300, 3);
  uint64_t size = data.size();
  ProgramNodeStruct node = Node("binfo", "512", "1", "1", "40");
  // Buffer of 300 bytes into one 512-byte sector at 40: the phone gets a full sector, and size
  // still reports the 300 bytes that were given.
  ASSERT_EQ(phone.client.SendProgramCommand(&node, data.data(), &size), FH_SUCCESS);
  EXPECT_EQ(size, 300u);
  std::vector<uint8_t> expected = data;
  expected.resize(512, 0);
  EXPECT_EQ(LunBytes(config, 1, 40 * 512, 512), expected);
  ProgramNodeStruct empty = Node("none", "512", "0", "1", "0");
  // A zero-sector range succeeds with no data phase between the two answers.
  EXPECT_EQ(phone.client.SendProgramCommand(&empty), FH_SUCCESS);  // two ACKs, no data
}

TEST_F(FirehoseSimTest, ReadToFilesKeepsNamesHarmlessAndApart) {
  FirehoseSimConfig config = Config("a");
  const std::vector<uint8_t> content = Pattern(8 * 4096, 4);
  WriteLun(config, 0, 16 * 4096, content);
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  ProgramNodeStruct boot = Node("boot_a", "4096", "8", "0", "16");
  boot.filename = "boot.img";
  ProgramNodeStruct evil = Node("../../evil", "4096", "8", "0", "16");
  // Reading the same node twice must not overwrite: the second file gets _1 before its extension.
  ASSERT_EQ(phone.client.SendReadCommand(&boot, "ttyUSB0_0x1"), FH_SUCCESS);
  ASSERT_EQ(phone.client.SendReadCommand(&boot, "ttyUSB0_0x1"), FH_SUCCESS);
  ASSERT_EQ(phone.client.SendReadCommand(&evil, "ttyUSB0_0x1"), FH_SUCCESS);
  const std::filesystem::path folder = ReadBackDir();
  EXPECT_EQ(ReadFileBytes(folder / "ReadBack_ttyUSB0_0x1_boot_a_boot.img"), content);
  EXPECT_EQ(ReadFileBytes(folder / "ReadBack_ttyUSB0_0x1_boot_a_boot_1.img"), content);
  // The label's slashes become underscores, so the file stays inside the read-back folder; a node
  // without a filename gets .bin.
  EXPECT_EQ(ReadFileBytes(folder / "ReadBack_ttyUSB0_0x1_.._.._evil.bin"), content);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "evil.bin"));
}

TEST_F(FirehoseSimTest, ReadToBuffer) {
  FirehoseSimConfig config = Config("a");
  const std::vector<uint8_t> content = Pattern(4096, 5);
  WriteLun(config, 1, 100 * 512, content);
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  ProgramNodeStruct node = Node("zv_reserve1", "512", "8", "1", "100");
  std::vector<uint8_t> buffer(4096);
  // One byte short of the 8 × 512 = 4096 bytes the range holds.
  uint64_t size = buffer.size() - 1;
  const size_t sent = phone.Device().Record().commands.size();
  // The buffer is checked against the range before anything is sent.
  EXPECT_EQ(phone.client.SendReadCommand(&node, buffer.data(), &size), FH_BUFFER_TOO_SMALL);
  EXPECT_EQ(phone.Device().Record().commands.size(), sent);
  size = buffer.size();
  ASSERT_EQ(phone.client.SendReadCommand(&node, buffer.data(), &size), FH_SUCCESS);
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(buffer, content);
}

TEST_F(FirehoseSimTest, LargeReadTakesSeveralPiecesOfConsecutiveSectors) {
  FirehoseSimConfig config = Config("a");
  // 524288 × 512 bytes is 256 MiB; the remaining 16 sectors need a second read.
  const uint64_t sectors = 524288 + 16;  // one 256 MiB piece and a short one
  WriteLun(config, 1, 34 * 512, Pattern(4096, 6));
  // Four sectors before the first piece ends, 4096 bytes span the boundary: four sectors in each
  // piece.
  WriteLun(config, 1, (34 + 524288 - 4) * 512, Pattern(4096, 7));  // across the pieces
  WriteLun(config, 1, (34 + sectors - 8) * 512, Pattern(4096, 8));
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  ProgramNodeStruct node = Node("userdata", "512", std::to_string(sectors), "1", "34");
  ASSERT_EQ(phone.client.SendReadCommand(&node, "big"), FH_SUCCESS);
  const auto commands = phone.Device().Record().commands;
  EXPECT_NE(commands[commands.size() - 2].find("num_partition_sectors=\"524288\" physical_partition_number=\"1\" start_sector=\"34\""),
            std::string::npos);
  // The second piece starts at 34 + 524288 = 524322, right after the first.
  EXPECT_NE(commands.back().find("num_partition_sectors=\"16\" physical_partition_number=\"1\" start_sector=\"524322\""),
            std::string::npos);
  const std::filesystem::path file = ReadBackDir() / "ReadBack_big_userdata.bin";
  ASSERT_EQ(std::filesystem::file_size(file), sectors * 512);
  std::ifstream in(file, std::ios::binary);
  // Checks the first, boundary-straddling and last 4096 bytes of the read-back file at their
  // offsets from sector 34.
  for (const auto& [offset, seed, size] : {std::tuple<uint64_t, uint32_t, size_t>{0, 6, 4096},
                                          {(524288 - 4) * 512, 7, 4096},
                                          {(sectors - 8) * 512, 8, 4096}}) {
    std::vector<uint8_t> got(size);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(size));
    EXPECT_EQ(got, Pattern(size, seed)) << offset;
  }
}

TEST_F(FirehoseSimTest, StartSectorThatIsNotANumber) {
  FirehoseSimConfig config = Config("a");
  // NUM_DISK_SECTORS-5. on LUN 0 is sector 2048 - 5 = 2043.
  WriteLun(config, 0, (kLun0Sectors - 5) * 4096, Pattern(4096, 9));
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  // One piece: the device evaluates the text.
  ProgramNodeStruct gpt = Node("BackupGPT", "4096", "1", "0", "NUM_DISK_SECTORS-5.");
  std::vector<uint8_t> buffer(4096);
  uint64_t size = buffer.size();
  ASSERT_EQ(phone.client.SendReadCommand(&gpt, buffer.data(), &size), FH_SUCCESS);
  EXPECT_EQ(buffer, Pattern(4096, 9));
  // Several pieces would all read the same sectors: refused before anything is sent.
  ProgramNodeStruct big = Node("all", "512", "600000", "1", "");
  const size_t sent = phone.Device().Record().commands.size();
  EXPECT_EQ(phone.client.SendReadCommand(&big, "x"), FH_BAD_ARGUMENT);
  EXPECT_EQ(phone.Device().Record().commands.size(), sent);
}

TEST_F(FirehoseSimTest, BackupRestoresOnAnotherBoardWithSmallerPayload) {
  FirehoseSimConfig oldBoard = Config("old");
  // 64 × 4096 = 262144 bytes placed at sector 100 of the old board.
  const std::vector<uint8_t> partition = Pattern(64 * 4096 + 0, 10);
  WriteLun(oldBoard, 0, 100 * 4096, partition);
  std::vector<uint8_t> key(32), iv(16);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(200 - i);
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(i * 7);
  ProgramNodeStruct node = Node("persist", "4096", "64", "0", "100");
  {
    FirehoseSimPhone phone(oldBoard);
    Use(phone.client);
    ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
    ASSERT_EQ(phone.client.SendReadCommandAndEncrypt(&node, key.data(), 32, iv.data(), 16, "0a1b2c3d"),
              FH_SUCCESS);
  }
  // The file holds enciphered blocks without their key; the openssl command line
  // deciphers them to the partition.
  const std::vector<uint8_t> file = ReadFileBytes(ReadBackDir() / "0a1b2c3d");
  std::vector<uint8_t> deciphered;
  for (size_t at = 0; at < file.size();) {
    ZVEncodeHeader header;
    ASSERT_LE(at + sizeof header, file.size());
    std::memcpy(&header, file.data() + at, sizeof header);
    EXPECT_EQ(header.EncodeType, kEncodeEncrypt);
    EXPECT_EQ(header.EncryptionType, kEncryptionAes256Cbc);
    // The key and IV fields are zero in the file: the backup alone cannot be deciphered.
    EXPECT_EQ(std::vector<uint8_t>(header.Params, header.Params + 64), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(header.ParamSize1 + header.ParamSize2, 0u);
    const std::filesystem::path in = dir_.Path() / "block.enc", out = dir_.Path() / "block.dec";
    WriteFileBytes(in, std::vector<uint8_t>(file.begin() + static_cast<long>(at + sizeof header),
                                            file.begin() + static_cast<long>(at + sizeof header + header.EncodedSize)));
    // Each block is standard AES-256-CBC that an outside tool deciphers with the same key and IV,
    // and each block's plaintext size equals its header's OriginalSize.
    ASSERT_EQ(RunExternalTool({"openssl", "enc", "-d", "-aes-256-cbc", "-K", HexOf(key), "-iv", HexOf(iv),
                               "-in", in.string(), "-out", out.string()}),
              0);
    const std::vector<uint8_t> block = ReadFileBytes(out);
    EXPECT_EQ(block.size(), header.OriginalSize);
    deciphered.insert(deciphered.end(), block.begin(), block.end());
    // Blocks lie back to back: each header is followed by exactly EncodedSize enciphered bytes.
    at += sizeof header + header.EncodedSize;
  }
  EXPECT_EQ(deciphered, partition);

  FirehoseSimConfig newBoard = Config("new");
  // 16384 bytes per piece is smaller than the backup's blocks, so a block must be split across
  // pieces.
  newBoard.maxPayloadSupported = 16384;  // smaller pieces than the backup's blocks
  FirehoseSimPhone phone(newBoard);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  ASSERT_EQ(phone.client.configureParams.payloadSize, 16384);
  ASSERT_EQ(phone.client.SendProgramCommandAndDecrypt(&node, key.data(), 32, iv.data(), 16, "0a1b2c3d"),
            FH_SUCCESS);
  EXPECT_EQ(LunBytes(newBoard, 0, 100 * 4096, partition.size()), partition);
  // A one-bit change in the key makes the blocks fail to decipher, which is reported as
  // FH_BAD_BACKUP_BLOCK.
  key[0] ^= 1;
  EXPECT_EQ(phone.client.SendProgramCommandAndDecrypt(&node, key.data(), 32, iv.data(), 16, "0a1b2c3d"),
            FH_BAD_BACKUP_BLOCK);
}

TEST_F(FirehoseSimTest, EraseClearsTheRangeOnly) {
  FirehoseSimConfig config = Config("a");
  // The pattern covers sectors 20 to 29, one sector on each side of the erase.
  WriteLun(config, 0, 20 * 4096, Pattern(10 * 4096, 12));
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  ProgramNodeStruct node = Node("cache", "4096", "8", "0", "21");
  ASSERT_EQ(phone.client.SendEraseCommand(&node), FH_SUCCESS);
  std::vector<uint8_t> expected = Pattern(10 * 4096, 12);
  // Relative to sector 20, sectors 21 to 28 are zeroed: bytes 4096 to 9 × 4096.
  std::fill(expected.begin() + 4096, expected.begin() + 9 * 4096, 0);
  EXPECT_EQ(LunBytes(config, 0, 20 * 4096, expected.size()), expected);
  // NUM_DISK_SECTORS-0. sectors from sector 21 run past the end of LUN 0.
  ProgramNodeStruct beyond = Node("cache", "4096", "NUM_DISK_SECTORS-0.", "0", "21");
  EXPECT_EQ(phone.client.SendEraseCommand(&beyond), FH_NAK);
}

// Run with the answer grace, and with every burst ending at silence.
class FirehoseSimFaultsTest : public FirehoseSimTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FirehoseSimFaultsTest, FaultsEndInTheirResultWithinTheLimits) {
  // False makes every answer end only at silence; true keeps the default grace.
  if (!GetParam()) GlobalTiming().firehoseGraceMs = GlobalTiming().firehoseSilenceMs;
  ProgramNodeStruct node = Node("persist", "4096", "16", "0", "8");
  const std::vector<uint8_t> data = Pattern(16 * 4096, 11);
  WriteFileBytes(dir_.Path() / "persist.img", data);
  node.filename = "persist.img";
  node.FullFilePath = (dir_.Path() / "persist.img").string();
  // A phone that answers gets the first-byte limit of a real session's scale, far beyond
  // its pauses: on a loaded machine its thread may wake long after its pause ends. Only
  // the steps that must run into the limit get a short one, and the phone passes it by far.
  constexpr int kAnswering = 10000;  // costs a phone that answers nothing
  // Short enough to make a silent or too-late phone fail quickly, yet far beyond the 80 to 200 ms
  // pauses of the answering cases.
  constexpr int kShort = 300;
  struct Case {
    const char* name;
    FirehoseSimFaults faults;
    int32_t bringUp;
    int32_t read;     // reading the range into a buffer
    int32_t program;  // then programming it from the file
    int burstMs = kAnswering;         // for the bring-up and the read
    int programBurstMs = kAnswering;  // for the program
  };
  // Commands are counted from the phone's first: the fifth is the read and the sixth the program,
  // as the NAK cases show.
  const Case cases[] = {
      {"silent", {.silent = true}, FH_READ_INPUT, FH_NO_ACK_DOCUMENT, FH_READ_INPUT, kShort, kShort},
      {"slow answers", {.delayMs = 100}, FH_SUCCESS, FH_SUCCESS, FH_SUCCESS},
      // One late answer is waited for up to the first-byte limit, and no longer.
      {"read answered late", {.lateAnswerTo = 5, .lateAnswerMs = 200}, FH_SUCCESS, FH_SUCCESS, FH_SUCCESS},
      {"program answered too late", {.lateAnswerTo = 6, .lateAnswerMs = 3 * kShort}, FH_SUCCESS, FH_SUCCESS,
       FH_READ_INPUT, kAnswering, kShort},
      // The bring-up stopped before the project check: the phone takes no data command.
      {"NAK to the storage information", {.nakOnCommand = 2}, FH_NAK, FH_READ_NAK, FH_NAK},
      {"NAK to the read", {.nakOnCommand = 5}, FH_SUCCESS, FH_READ_NAK, FH_SUCCESS},
      {"NAK to the program", {.nakOnCommand = 6}, FH_SUCCESS, FH_SUCCESS, FH_NAK},
      {"read's answer cut in two", {.splitAnswerOf = 5, .splitPauseMs = 80}, FH_SUCCESS, FH_SUCCESS,
       FH_SUCCESS},
      {"read's closing ACK cut in two", {.splitAnswerOf = 5, .splitClosing = true, .splitPauseMs = 80},
       FH_SUCCESS, FH_SUCCESS, FH_SUCCESS},
      {"program's closing answer cut in two", {.splitAnswerOf = 6, .splitClosing = true, .splitPauseMs = 80},
       FH_SUCCESS, FH_SUCCESS, FH_SUCCESS},
      {"text between documents", {.textBetweenDocuments = true}, FH_SUCCESS, FH_SUCCESS, FH_SUCCESS},
      {"hang-up while the read's data streams", {.hangUpAtSentByte = 30000}, FH_SUCCESS, FH_RAW_READ,
       FH_PORT_WRITE},
      {"hang-up during the program", {.hangUpAtByte = 1600}, FH_SUCCESS, FH_SUCCESS, FH_PORT_WRITE},
  };
  for (const Case& c : cases) {
    GlobalTiming().firehoseBurstMs = c.burstMs;
    FirehoseSimConfig config = Config(c.name);
    config.faults = c.faults;
    FirehoseSimPhone phone(config);
    Use(phone.client);
    ASSERT_TRUE(phone.Opened()) << c.name;
    const int64_t start = SteadyNowMs();
    EXPECT_EQ(phone.BringUp(), c.bringUp) << c.name;
    // After a failed bring-up, every client flag is forced on, so the read and program are still
    // sent and the result shows how the phone answers them.
    if (c.bringUp != FH_SUCCESS) {
      for (bool& flag : phone.client.enabled) flag = true;
    }
    std::vector<uint8_t> buffer(data.size());
    uint64_t size = buffer.size();
    EXPECT_EQ(phone.client.SendReadCommand(&node, buffer.data(), &size), c.read) << c.name;
    // The program may use a shorter first-byte limit than the read, so a late program answer
    // misses its limit while the late read answer still meets its own.
    GlobalTiming().firehoseBurstMs = c.programBurstMs;
    EXPECT_EQ(phone.client.SendProgramCommand(&node), c.program) << c.name;
    // Every case, however it fails, finishes within 30 seconds.
    EXPECT_LT(SteadyNowMs() - start, 30000) << c.name;
  }
}

// Names the two runs: Grace, and SilenceOnly where the grace equals the silence.
INSTANTIATE_TEST_SUITE_P(AnswerGrace, FirehoseSimFaultsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Grace" : "SilenceOnly"; });

TEST_F(FirehoseSimTest, RestoreRefusesBlocksThatAreNotEnciphered) {
  FirehoseSimConfig config = Config("a");
  std::filesystem::create_directories(ReadBackDir());
  ZVEncodeHeader header{};
  std::memcpy(header.Magic, kZVEncodeMagic, 8);
  // A copy block passes the magic check but is not enciphered, so a restore must refuse it.
  header.EncodeType = kEncodeCopy;
  header.OriginalSize = header.EncodedSize = 4096;
  std::vector<uint8_t> file(sizeof header + 4096, 0x5A);
  std::memcpy(file.data(), &header, sizeof header);
  WriteFileBytes(ReadBackDir() / "plain", file);
  FirehoseSimPhone phone(config);
  Use(phone.client);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  std::vector<uint8_t> key(32, 1), iv(16, 2);
  ProgramNodeStruct node = Node("persist", "4096", "1", "0", "100");
  EXPECT_EQ(phone.client.SendProgramCommandAndDecrypt(&node, key.data(), 32, iv.data(), 16, "plain"),
            FH_BAD_BACKUP_BLOCK);
  // A backup name with no file behind it is reported as missing, not as a damaged block.
  EXPECT_EQ(phone.client.SendProgramCommandAndDecrypt(&node, key.data(), 32, iv.data(), 16, "absent"),
            FH_MISSING_FILE);
  // A 33-byte key is refused as an argument before the file's blocks are judged.
  EXPECT_EQ(phone.client.SendProgramCommandAndDecrypt(&node, key.data(), 33, iv.data(), 16, "plain"),
            FH_BAD_ARGUMENT);
}
}  // namespace

// The simulated phone patches GPTs with the standard CRC-32; a wrong one would make the
// Flash tests agree with a checksum no phone computes.
TEST(FirehoseSimCrc, IsTheStandardCrc32) {
  // 0xCBF43926 is the known CRC-32 of the nine ASCII digits "123456789".
  const std::string check = "123456789";
  EXPECT_EQ(FirehoseSimDevice::Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
            0xCBF43926u);
}
