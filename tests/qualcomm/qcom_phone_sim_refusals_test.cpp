// The simulated phone refuses what a phone refuses, pinned by texts typed from the
// protocols' tables: Sahara packets it does not expect end with END_IMAGE_TX of an error
// status, Firehose commands it cannot carry out exactly as written are answered NAK.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config_provider.h"
#include "sim/firehose_sim_device.h"
#include "sim/qcom_phone_sim.h"
#include "sim/sahara_table_client.h"
#include "support/bounded_wait.h"
#include "support/external_tool.h"
#include "support/firehose_sim_phone.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWaitMs = 10000;

// Bytes from hex text; blanks only separate the fields.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string Hex(const std::string& spaced) { return HexOf(Bytes(spaced)); }

const std::string kReset = "13000000 08000000";
const std::string kHelloV2 = "01000000 30000000 02000000 01000000";  // command, length, version, lowest version
const std::string kCommandMode =
    "02000000 30000000 02000000 01000000 00000000 03000000 01000000 02000000 03000000 04000000 05000000 06000000";
const std::string kCmdReady = "0b000000 08000000";
// END_IMAGE_TX (0x04, 16 bytes) of image 13 with the status that names the refusal's
// cause; the tool reads only the command.
std::string ErrorEnd(const std::string& status) { return "04000000 10000000 0d000000 " + status; }
const std::string kInvalidCommand = ErrorEnd("01000000");
const std::string kClientCommandUnsupported = ErrorEnd("1f000000");
const std::string kInvalidModeSwitch = ErrorEnd("1c000000");

// A session on the simulated phone's Sahara side, one packet typed at a time.
class SaharaTyped {
 public:
  explicit SaharaTyped(const QcomPhoneSimConfig& config) : phone_(config) {
    // The HELLO the phone says when it starts must be out before the terminal opens and
    // drops it, or it would answer the first reset in place of the reset's own.
    WaitUntil([&] { return phone_.SaharaReport().hellos >= 1; });
    tty_ = std::make_unique<SaharaTableTerminal>(phone_.SlavePath(), kWaitMs);
  }
  // Sends `packet` and returns the `size` bytes that answer it as hex ("" when none came).
  std::string Exchange(const std::string& packet, size_t size) {
    std::vector<std::vector<uint8_t>> received;
    if (!tty_->Send(Bytes(packet)) || !tty_->Receive(size, &received)) return "";
    return HexOf(received[0]);
  }
  bool Send(const std::vector<uint8_t>& bytes) { return tty_->Send(bytes); }
  bool QuietFor(int ms) { return tty_->QuietFor(ms); }
  SaharaDeviceReport Report() const { return phone_.SaharaReport(); }
  const QcomPhoneSim& Phone() const { return phone_; }

 private:
  QcomPhoneSim phone_;
  std::unique_ptr<SaharaTableTerminal> tty_;
};

TEST(QcomPhoneSimRefusals, ASaharaVersionThreePhoneServesOnlyTheSerialNumber) {
  QcomPhoneSimConfig config;
  config.sahara.version = 3;
  SaharaTyped sahara(config);
  const std::string commandMode =
      "02000000 30000000 03000000 01000000 00000000 03000000 01000000 02000000 03000000 04000000 05000000 06000000";
  for (const char* clientCommand : {"02000000", "07000000"}) {
    SCOPED_TRACE(clientCommand);
    EXPECT_EQ(sahara.Exchange(kReset, 48).substr(0, 32), Hex("01000000 30000000 03000000 01000000"));
    EXPECT_EQ(sahara.Exchange(commandMode, 8), Hex("0b000000 08000000"));
    EXPECT_EQ(sahara.Exchange("0d000000 0c000000 " + std::string(clientCommand), 16), Hex(kClientCommandUnsupported));
  }
  EXPECT_EQ(sahara.Exchange(kReset, 48).substr(0, 32), Hex("01000000 30000000 03000000 01000000"));
  EXPECT_EQ(sahara.Exchange(commandMode, 8), Hex("0b000000 08000000"));
  EXPECT_EQ(sahara.Exchange("0d000000 0c000000 01000000", 16), Hex("0e000000 10000000 01000000 08000000"));
  EXPECT_EQ(sahara.Report().refused,
            (std::vector<std::string>{"client command of an older version", "client command of an older version"}));
}

TEST(QcomPhoneSimRefusals, BytesBeyondARequestedRangeAreRefusedAndNeverSwallowDone) {
  QcomPhoneSimConfig config;
  config.sahara.expectedProgrammer.assign(64, 0x5a);
  const uint8_t elf[] = {0x7F, 'E', 'L', 'F'};
  std::copy(elf, elf + 4, config.sahara.expectedProgrammer.begin());
  SaharaTyped sahara(config);
  EXPECT_EQ(sahara.Exchange(kReset, 48).substr(0, 32), Hex("01000000 30000000 02000000 01000000"));
  // Image transfer: the phone asks for the 64 bytes of image 13 at offset 0.
  EXPECT_EQ(sahara.Exchange("02000000 30000000 02000000 01000000 00000000 00000000 01000000 02000000 03000000 "
                            "04000000 05000000 06000000",
                            32),
            Hex("12000000 20000000 0d000000 00000000 00000000 00000000 40000000 00000000"));
  std::vector<uint8_t> range = config.sahara.expectedProgrammer;
  range.insert(range.end(), 16, 0xAA);  // 16 bytes nobody asked for
  ASSERT_TRUE(sahara.Send(range));
  EXPECT_EQ(sahara.Exchange("", 16), Hex("04000000 10000000 0d000000 00000000"));
  // The stray bytes are refused once; a DONE after them is dropped with them, never taken.
  EXPECT_EQ(sahara.Exchange("05000000 08000000", 16), Hex(kInvalidCommand));
  EXPECT_TRUE(sahara.QuietFor(100));
  EXPECT_EQ(sahara.Exchange(kReset, 48).substr(0, 32), Hex(kHelloV2));
  const SaharaDeviceReport report = sahara.Report();
  EXPECT_FALSE(report.handedOver);
  EXPECT_EQ(report.refused, (std::vector<std::string>{"unknown command 2863311530"}));
}

// A phone takes one USB transfer as one packet: a document sent to a phone still in
// Sahara is refused once, and the next reset finds the phone in step, also when it comes
// before the phone has looked at the document.
TEST(QcomPhoneSimRefusals, StrayBytesAreRefusedOnceAndTheNextResetIsAnsweredWithHello) {
  SaharaTyped sahara(QcomPhoneSimConfig{});
  const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><data>\n    <power value=\"reset\"/>\n</data>\n";
  std::vector<uint8_t> stray(document.begin(), document.end());
  ASSERT_TRUE(sahara.Send(stray));
  EXPECT_EQ(sahara.Exchange("", 16), Hex(kInvalidCommand));
  EXPECT_EQ(sahara.Exchange(kReset, 48).substr(0, 32), Hex(kHelloV2));
  const std::vector<uint8_t> reset = Bytes(kReset);
  stray.insert(stray.end(), reset.begin(), reset.end());
  EXPECT_EQ(sahara.Exchange(HexOf(stray), 16 + 48).substr(0, 32 + 32), Hex(kInvalidCommand + kHelloV2));
  EXPECT_EQ(sahara.Exchange(kCommandMode, 8), Hex(kCmdReady));
  EXPECT_EQ(sahara.Report().refused.size(), 2u);
}

// Command mode serves the OEM key hash (client command 3) and switches modes, answering
// a switch with a HELLO in the mode asked for; each refusal names its own cause.
TEST(QcomPhoneSimRefusals, CommandModeServesTheKeyHashAndSwitchesModes) {
  SaharaTyped sahara(QcomPhoneSimConfig{});
  EXPECT_EQ(sahara.Exchange(kReset, 48).substr(0, 32), Hex(kHelloV2));
  EXPECT_EQ(sahara.Exchange(kCommandMode, 8), Hex(kCmdReady));
  EXPECT_EQ(sahara.Exchange("0d000000 0c000000 03000000", 16), Hex("0e000000 10000000 03000000 20000000"));
  EXPECT_EQ(sahara.Exchange("0f000000 0c000000 03000000", 32), std::string(64, '3'));
  EXPECT_EQ(sahara.Exchange("0d000000 0c000000 09000000", 16), Hex(kClientCommandUnsupported));
  // SWITCH_MODE (0x0C, 12 bytes) to image transfer: HELLO with mode 0 after the packet size 0x400.
  EXPECT_EQ(sahara.Exchange(kReset, 48).substr(0, 32), Hex(kHelloV2));
  EXPECT_EQ(sahara.Exchange(kCommandMode, 8), Hex(kCmdReady));
  EXPECT_EQ(sahara.Exchange("0c000000 0c000000 00000000", 48).substr(0, 48),
            Hex(kHelloV2 + " 00040000 00000000"));
  EXPECT_EQ(sahara.Exchange("0c000000 0c000000 03000000", 16), Hex(kInvalidModeSwitch));  // not in command mode
  EXPECT_EQ(sahara.Exchange(kReset, 48).substr(0, 32), Hex(kHelloV2));
  EXPECT_EQ(sahara.Exchange(kCommandMode, 8), Hex(kCmdReady));
  EXPECT_EQ(sahara.Exchange("0c000000 0c000000 03000000", 48).substr(0, 48),
            Hex(kHelloV2 + " 00040000 03000000"));
  EXPECT_EQ(sahara.Exchange(kCommandMode, 8), Hex(kCmdReady));
  EXPECT_EQ(sahara.Exchange("0c000000 0c000000 02000000", 16), Hex(kInvalidModeSwitch));  // no memory debug
  EXPECT_EQ(sahara.Report().refusalStatuses, (std::vector<uint32_t>{0x1F, 0x1C, 0x1C}));
}

// A packet is the phone's from the moment it is there to be read: half a reset already
// read leaves nothing unread, and the phone still owes its HELLO.
TEST(QcomPhoneSimRefusals, APacketPartlyReadIsBeingTakenUntilItIsAnswered) {
  SaharaTyped sahara(QcomPhoneSimConfig{});
  ASSERT_TRUE(sahara.Send(Bytes("13000000")));
  const QcomPhoneSim& phone = sahara.Phone();
  ASSERT_TRUE(WaitUntil([&] { return phone.UnreadFromTool() == 0 && phone.SaharaTakingPacket(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the phone waits for the rest meanwhile
  EXPECT_TRUE(phone.UnreadFromTool() == 0 && phone.SaharaTakingPacket());
  EXPECT_EQ(sahara.Exchange("08000000", 48).substr(0, 32), Hex(kHelloV2));
  EXPECT_TRUE(WaitUntil([&] { return !sahara.Phone().SaharaTakingPacket(); }));
}

// A programmer boots before it talks: its start-up output never comes with DONE_RESP.
TEST(QcomPhoneSimRefusals, TheProgrammerBootsBeforeItsStartUpOutput) {
  FirehoseSimConfig firehose;
  firehose.bootDelayMs = 300;
  FirehoseSimDevice programmer(firehose);
  QcomPhoneSimConfig config;
  config.sahara.expectedProgrammer.assign(64, 0x5a);
  const uint8_t elf[] = {0x7F, 'E', 'L', 'F'};
  std::copy(elf, elf + 4, config.sahara.expectedProgrammer.begin());
  config.afterSahara = [&programmer](SimLink& link) { return programmer.Serve(link); };
  SaharaTyped sahara(config);
  EXPECT_EQ(sahara.Exchange(kReset, 48).substr(0, 32), Hex(kHelloV2));
  EXPECT_EQ(sahara.Exchange("02000000 30000000 02000000 01000000 00000000 00000000 01000000 02000000 03000000 "
                            "04000000 05000000 06000000",
                            32).substr(0, 8),
            "12000000");
  ASSERT_TRUE(sahara.Send(config.sahara.expectedProgrammer));
  EXPECT_EQ(sahara.Exchange("", 16), Hex("04000000 10000000 0d000000 00000000"));
  EXPECT_EQ(sahara.Exchange("05000000 08000000", 12), Hex("06000000 0c000000 01000000"));
  EXPECT_TRUE(sahara.QuietFor(100));
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
  EXPECT_EQ(sahara.Exchange("", declaration.size()), HexOf(std::vector<uint8_t>(declaration.begin(), declaration.end())));
}

// Firehose: a command exactly as typed, the answer as the phone sends it.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
const std::string kNak = kDeclaration + "\n<data>\n<response value=\"NAK\" /></data>";
const std::string kAck = kDeclaration + "\n<data>\n<response value=\"ACK\" /></data>";

std::string Command(const std::string& element) { return kDeclaration + "<data>\n    " + element + "\n</data>\n"; }
std::string Log(const std::string& value) { return kDeclaration + "\n<data>\n<log value=\"" + value + "\" /></data>"; }
std::string Ack(const std::string& rawmode) {
  return kDeclaration + "\n<data>\n<response value=\"ACK\" rawmode=\"" + rawmode + "\" /></data>";
}
std::string Sha256Hex(const std::string& bytes) {
  uint8_t digest[32];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return HexOf(std::vector<uint8_t>(digest, digest + size));
}

class FirehoseTyped : public ::testing::Test {
 protected:
  FirehoseSimConfig Config() const {
    FirehoseSimConfig config;
    config.luns = {{(dir_.Path() / "lun0").string(), 4096, 2048}, {(dir_.Path() / "lun1").string(), 512, 4096}};
    config.projectCode = GlobalConfig.mProjectCode;  // the project check passes
    return config;
  }
  // The last document of the answer to `text`, and how many responses the answer held.
  std::string Answer(FirehoseSimPhone& phone, const std::string& text, int* responses) {
    size_t written = 0;
    if (phone.client.port->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &written) != PORT_OK)
      return "";
    std::string received;
    std::vector<std::string> documents;
    if (phone.client.ReadCommandInput(&received, &documents) != FH_SUCCESS || documents.empty()) return "";
    *responses = 0;
    for (size_t at = received.find("<response"); at != std::string::npos; at = received.find("<response", at + 1))
      ++*responses;
    return documents.back();
  }
  // Every document of the answer to `text` (written by itself when `data` is empty).
  std::vector<std::string> Documents(FirehoseSimPhone& phone, const std::string& text) {
    size_t written = 0;
    std::string received;
    std::vector<std::string> documents;
    if (!text.empty() &&
        phone.client.port->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &written) != PORT_OK)
      return {};
    phone.client.ReadCommandInput(&received, &documents);
    return documents;
  }
  // The bytes that come for `text` until `tail` ends them (within the test's patience).
  std::string RawAnswer(FirehoseSimPhone& phone, const std::string& text, const std::string& tail) {
    size_t written = 0;
    if (phone.client.port->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &written) != PORT_OK)
      return "";
    std::string received;
    std::vector<uint8_t> buffer(65536);
    WaitUntil([&] {
      uint32_t done = 0;
      phone.client.ReadRawDataInput(buffer.data(), static_cast<uint32_t>(buffer.size()), &done);
      received.append(reinterpret_cast<const char*>(buffer.data()), done);
      return received.size() >= tail.size() && received.compare(received.size() - tail.size(), tail.size(), tail) == 0;
    });
    return received;
  }

  ShortFirehoseWaits waits_;
  TempDir dir_;
};

TEST_F(FirehoseTyped, CommandsThatAreNotExactlyWhatTheyMustBeAreAnsweredNak) {
  struct Case {
    const char* what;
    std::string element;
  };
  const std::string program = "<program SECTOR_SIZE_IN_BYTES=\"4096\" ";
  const std::string patch = "<patch SECTOR_SIZE_IN_BYTES=\"4096\" byte_offset=\"0\" filename=\"DISK\" "
                            "physical_partition_number=\"0\" ";
  const Case cases[] = {
      {"count with trailing text", program + "num_partition_sectors=\"1abc\" physical_partition_number=\"0\" start_sector=\"10\"/>"},
      {"start with trailing text", program + "num_partition_sectors=\"1\" physical_partition_number=\"0\" start_sector=\"5junk\"/>"},
      {"start with a blank", program + "num_partition_sectors=\"1\" physical_partition_number=\"0\" start_sector=\" 3\"/>"},
      {"start with a sign", program + "num_partition_sectors=\"1\" physical_partition_number=\"0\" start_sector=\"+1\"/>"},
      {"sector size with trailing text", "<program SECTOR_SIZE_IN_BYTES=\"4096abc\" num_partition_sectors=\"1\" "
                                         "physical_partition_number=\"0\" start_sector=\"10\"/>"},
      {"empty start", program + "num_partition_sectors=\"1\" physical_partition_number=\"0\" start_sector=\"\"/>"},
      {"no start", program + "num_partition_sectors=\"1\" physical_partition_number=\"0\"/>"},
      {"empty LUN", program + "num_partition_sectors=\"1\" physical_partition_number=\"\" start_sector=\"10\"/>"},
      {"no LUN", program + "num_partition_sectors=\"1\" start_sector=\"10\"/>"},
      {"disk sectors less junk", program + "num_partition_sectors=\"NUM_DISK_SECTORS-abc\" physical_partition_number=\"0\" "
                                           "start_sector=\"0\"/>"},
      {"verify neither 0 nor 1", program + "num_partition_sectors=\"1\" physical_partition_number=\"0\" start_sector=\"10\" "
                                           "Sha256Verify=\"maybe\"/>"},
      {"read with trailing text", "<read SECTOR_SIZE_IN_BYTES=\"4096\" num_partition_sectors=\"1\" "
                                  "physical_partition_number=\"0\" start_sector=\"5junk\"/>"},
      {"erase in another sector size", "<erase SECTOR_SIZE_IN_BYTES=\"512\" num_partition_sectors=\"1\" "
                                       "physical_partition_number=\"0\" start_sector=\"10\"/>"},
      {"erase count with trailing text", "<erase SECTOR_SIZE_IN_BYTES=\"4096\" num_partition_sectors=\"1abc\" "
                                         "physical_partition_number=\"0\" start_sector=\"10\"/>"},
      {"patch in another sector size", "<patch SECTOR_SIZE_IN_BYTES=\"512\" byte_offset=\"0\" filename=\"DISK\" "
                                       "physical_partition_number=\"0\" size_in_bytes=\"4\" start_sector=\"3\" value=\"1\"/>"},
      {"patch value with trailing text", patch + "size_in_bytes=\"4\" start_sector=\"3\" value=\"4x\"/>"},
      {"patch size with trailing text", patch + "size_in_bytes=\"4x\" start_sector=\"3\" value=\"1\"/>"},
      {"patch CRC of no numbers", patch + "size_in_bytes=\"4\" start_sector=\"3\" value=\"CRC32(2x,9y)\"/>"},
      {"patch CRC of no bytes", patch + "size_in_bytes=\"4\" start_sector=\"3\" value=\"CRC32(2,0)\"/>"},
      {"two commands in one document", "<nop />\n    <nop />"},
      {"power of no mode", "<power value=\"sleep\"/>"},
      {"storage of a LUN the phone lacks", "<getstorageinfo physical_partition_number=\"2\"/>"},
      {"storage of no LUN number", "<getstorageinfo physical_partition_number=\"1x\"/>"},
  };
  FirehoseSimPhone phone(Config());
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int responses = 0;
    EXPECT_EQ(Answer(phone, Command(c.element), &responses), kNak);
    EXPECT_EQ(responses, 1);
  }
  // A document whose root is not data is answered too, and refused.
  int responses = 0;
  EXPECT_EQ(Answer(phone, kDeclaration + "<patches>\n    <nop />\n</patches>\n", &responses), kNak);
  // The same commands written as they must be are carried out.
  const std::string good[] = {
      "<erase SECTOR_SIZE_IN_BYTES=\"4096\" num_partition_sectors=\"1\" physical_partition_number=\"0\" start_sector=\"10\"/>",
      patch + "size_in_bytes=\"4\" start_sector=\"3\" value=\"CRC32(2,4096)\"/>",
      patch + "size_in_bytes=\"8\" start_sector=\"NUM_DISK_SECTORS-1.\" value=\"NUM_DISK_SECTORS-5.\"/>",
      "<getstorageinfo physical_partition_number=\"1\"/>",
      "<nop />",
  };
  for (const std::string& element : good) {
    SCOPED_TRACE(element);
    EXPECT_EQ(Answer(phone, Command(element), &responses), kAck);
  }
}

// A programmer talks around raw data: a log line, then the answer that opens the transfer
// marked rawmode="true"; the answer after the last byte is marked rawmode="false".
// It serves getsha256digest, which it lists, with the range's SHA-256.
TEST_F(FirehoseTyped, RawTransfersAreMarkedAndListedFunctionsAreServed) {
  FirehoseSimPhone phone(Config());
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  const std::string where = "SECTOR_SIZE_IN_BYTES=\"4096\" num_partition_sectors=\"1\" physical_partition_number=\"0\" "
                            "start_sector=\"10\"";
  EXPECT_EQ(Documents(phone, Command("<program " + where + "/>")),
            (std::vector<std::string>{Log("INFO: start 10, num 1"), Ack("true")}));
  const std::string data(4096, 'z');
  EXPECT_EQ(Documents(phone, data), (std::vector<std::string>{Log("INFO: Finished sector address 11"), Ack("false")}));
  EXPECT_EQ(RawAnswer(phone, Command("<read " + where + "/>"), Ack("false")),
            Log("INFO: start 10, num 1") + Ack("true") + data + Ack("false"));
  EXPECT_EQ(Documents(phone, Command("<getsha256digest " + where + "/>")),
            (std::vector<std::string>{Log("INFO: Digest: " + Sha256Hex(data)), kAck}));
}

// A sector size other than the disk's is refused with a log that names both.
TEST_F(FirehoseTyped, AnotherSectorSizeIsRefusedByName) {
  FirehoseSimPhone phone(Config());
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  const std::string rest = " num_partition_sectors=\"1\" start_sector=\"3\"";
  for (const std::string element : {"program", "read", "erase", "getsha256digest"}) {
    SCOPED_TRACE(element);
    EXPECT_EQ(Documents(phone, Command("<" + element + " SECTOR_SIZE_IN_BYTES=\"512\" physical_partition_number=\"0\"" +
                                       rest + "/>")),
              (std::vector<std::string>{Log("ERROR: SECTOR_SIZE_IN_BYTES=512 must be equal to disk sector size 4096"),
                                        kNak}));
    EXPECT_EQ(Documents(phone, Command("<" + element + " SECTOR_SIZE_IN_BYTES=\"4096\" physical_partition_number=\"1\"" +
                                       rest + "/>")),
              (std::vector<std::string>{Log("ERROR: SECTOR_SIZE_IN_BYTES=4096 must be equal to disk sector size 512"),
                                        kNak}));
  }
  EXPECT_EQ(Documents(phone, Command("<patch SECTOR_SIZE_IN_BYTES=\"512\" byte_offset=\"0\" filename=\"DISK\" "
                                     "physical_partition_number=\"0\" size_in_bytes=\"4\" start_sector=\"3\" value=\"1\"/>")),
            (std::vector<std::string>{Log("ERROR: SECTOR_SIZE_IN_BYTES=512 must be equal to disk sector size 4096"),
                                      kNak}));
}

// Every command that addresses the disk names its range in sectors: a range that leaves
// the disk is refused whatever its numbers would make of bytes (2^52 sectors of 4096 bytes
// are 2^64 bytes, which is byte 0 again), and the disk keeps every byte.
TEST_F(FirehoseTyped, RangesPastTheDiskAreRefusedAndTheDiskKeepsItsBytes) {
  FirehoseSimConfig config = Config();
  config.luns[0].sectorCount = 256;  // 1 MiB, read back after every command
  std::vector<uint8_t> disk(256 * 4096);
  for (size_t i = 0; i < disk.size(); ++i) disk[i] = static_cast<uint8_t>(i * 7 + 1);
  WriteFileBytes(config.luns[0].path, disk);
  FirehoseSimPhone phone(config);
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  const auto refused = [&](const std::string& element, const std::string& error) {
    SCOPED_TRACE(element);
    EXPECT_EQ(Documents(phone, Command(element)), (std::vector<std::string>{Log(error), kNak}));
    if (ReadFileBytes(config.luns[0].path) != disk) {
      ADD_FAILURE() << "the disk changed";
      WriteFileBytes(config.luns[0].path, disk);  // the next case starts from the same disk
    }
  };
  struct Range {
    const char* start;
    const char* count;
  };
  const Range ranges[] = {
      {"256", "1"},                                 // one past the last sector
      {"256", "0"},                                 // nothing, but from past the end
      {"255", "2"},                                 // runs one past the end
      {"0", "257"},
      {"NUM_DISK_SECTORS-0.", "1"},
      {"NUM_DISK_SECTORS-1.", "2"},
      {"1", "NUM_DISK_SECTORS"},
      {"NUM_DISK_SECTORS-257.", "1"},               // before the first sector
      {"4503599627370496", "1"},                    // 2^52
      {"4503599627370495", "1"},
      {"0", "4503599627370496"},
      {"NUM_DISK_SECTORS+4503599627370240.", "1"},  // 2^52 again
      {"NUM_DISK_SECTORS+18446744073709551615.", "1"},  // 2^64 - 1 more: the last sector, were it to wrap
      {"999999999999999999", "1"},
      {"18446744073709551615", "1"},                // 2^64 - 1
      {"0", "18446744073709551615"},
      {"18446744073709551616", "1"},                // 2^64
  };
  const std::pair<std::string, std::string> commands[] = {{"program", "ERROR: Failed to start the transfer"},
                                                          {"read", "ERROR: Failed to start the transfer"},
                                                          {"erase", "ERROR: Erase beyond the disk"},
                                                          {"getsha256digest", "ERROR: Digest beyond the disk"}};
  for (const auto& [command, error] : commands) {
    for (const Range& range : ranges)
      refused("<" + command + " SECTOR_SIZE_IN_BYTES=\"4096\" num_partition_sectors=\"" + range.count +
                  "\" physical_partition_number=\"0\" start_sector=\"" + range.start + "\"/>",
              error);
  }
  struct Patch {
    const char* start;
    const char* byteOffset;
    const char* value;
  };
  const Patch patches[] = {
      {"256", "0", "1"},
      {"255", "4089", "1"},                              // the last byte one past the end
      {"255", "4097", "1"},                              // the first byte past the end
      {"0", "1048569", "1"},
      {"NUM_DISK_SECTORS-0.", "0", "1"},
      {"4503599627370496", "0", "1"},                    // 2^52: bytes 0-7 once multiplied
      {"NUM_DISK_SECTORS+4503599627370240.", "0", "1"},
      {"4503599627370495", "4096", "1"},                 // sector and offset sum to 2^64
      {"4503599627370495", "4090", "1"},                 // the eight bytes straddle 2^64
      {"0", "18446744073709551608", "1"},
      {"1", "18446744073709551615", "1"},                // sector and offset sum to byte 4095 + 2^64
      {"NUM_DISK_SECTORS+18446744073709551615.", "0", "1"},
      {"3", "0", "NUM_DISK_SECTORS+18446744073709551615."},  // a value of 255, were it to wrap
      {"3", "0", "CRC32(256,8)"},                        // the CRC's bytes: one past
      {"3", "0", "CRC32(255,4097)"},                     // running one past
      {"3", "0", "CRC32(NUM_DISK_SECTORS-0.,8)"},
      {"3", "0", "CRC32(4503599627370496,8)"},           // bytes 0-7 once multiplied
      {"3", "0", "CRC32(4503599627370495,4104)"},
      {"3", "0", "CRC32(0,18446744073709551615)"},
  };
  for (const Patch& patch : patches)
    refused(std::string("<patch SECTOR_SIZE_IN_BYTES=\"4096\" byte_offset=\"") + patch.byteOffset +
                "\" filename=\"DISK\" physical_partition_number=\"0\" size_in_bytes=\"8\" start_sector=\"" +
                patch.start + "\" value=\"" + patch.value + "\"/>",
            "ERROR: Invalid patch");
}

// The last sector is the disk's own: every command reaches it, a patch its last byte, and
// a range may end with it.
TEST_F(FirehoseTyped, TheLastSectorIsServedByEveryCommand) {
  FirehoseSimPhone phone(Config());
  ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
  EXPECT_EQ(Documents(phone, Command("<getsha256digest SECTOR_SIZE_IN_BYTES=\"4096\" "
                                     "num_partition_sectors=\"NUM_DISK_SECTORS\" physical_partition_number=\"0\" "
                                     "start_sector=\"0\"/>")),
            (std::vector<std::string>{Log("INFO: Digest: " + Sha256Hex(std::string(2048 * 4096, '\0'))), kAck}));
  const std::string last = "SECTOR_SIZE_IN_BYTES=\"4096\" num_partition_sectors=\"1\" physical_partition_number=\"0\" "
                           "start_sector=\"2047\"";
  EXPECT_EQ(Documents(phone, Command("<program " + last + "/>")),
            (std::vector<std::string>{Log("INFO: start 2047, num 1"), Ack("true")}));
  std::string data(4096, 'L');
  EXPECT_EQ(Documents(phone, data), (std::vector<std::string>{Log("INFO: Finished sector address 2048"), Ack("false")}));
  const std::string patch = "<patch SECTOR_SIZE_IN_BYTES=\"4096\" filename=\"DISK\" physical_partition_number=\"0\" ";
  EXPECT_EQ(Documents(phone, Command(patch + "byte_offset=\"4088\" size_in_bytes=\"8\" start_sector=\"2047\" "
                                             "value=\"72057594037927936\"/>")),
            std::vector<std::string>{kAck});  // 2^56: the sector's last byte is 1, the seven before it 0
  data.replace(4088, 8, std::string("\0\0\0\0\0\0\0\1", 8));
  EXPECT_EQ(RawAnswer(phone, Command("<read " + last + "/>"), Ack("false")),
            Log("INFO: start 2047, num 1") + Ack("true") + data + Ack("false"));
  EXPECT_EQ(Documents(phone, Command("<getsha256digest " + last + "/>")),
            (std::vector<std::string>{Log("INFO: Digest: " + Sha256Hex(data)), kAck}));
  EXPECT_EQ(Documents(phone, Command(patch + "byte_offset=\"0\" size_in_bytes=\"4\" start_sector=\"3\" "
                                             "value=\"CRC32(NUM_DISK_SECTORS-1.,4096)\"/>")),
            std::vector<std::string>{kAck});
  EXPECT_EQ(Documents(phone, Command("<erase " + last + "/>")), std::vector<std::string>{kAck});
}

// A programmer acknowledges a power command, then resets or leaves: its port goes.
TEST_F(FirehoseTyped, PowerIsAcknowledgedBeforeThePhoneGoes) {
  for (const std::string mode : {"reset", "off"}) {
    SCOPED_TRACE(mode);
    FirehoseSimPhone phone(Config());
    ASSERT_EQ(phone.BringUp(), FH_SUCCESS);
    EXPECT_EQ(Documents(phone, Command("<power value=\"" + mode + "\"/>")), std::vector<std::string>{kAck});
    EXPECT_TRUE(WaitUntil([&] {
      uint8_t byte = 0;
      size_t got = 0;
      return phone.client.port->Read(&byte, 1, &got) != PORT_OK;
    }));
  }
}

}  // namespace
