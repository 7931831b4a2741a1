// The simulated phone refuses what a phone refuses, pinned by texts typed from the
// protocols' tables: Sahara packets it does not expect end with END_IMAGE_TX of an error
// status, Firehose commands it cannot carry out exactly as written are answered NAK.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "config/config_provider.h"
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
// END_IMAGE_TX (0x04, 16 bytes): image 13, status 1; the tool reads only the command.
const std::string kErrorEnd = "04000000 10000000 0d000000 01000000";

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
  SaharaDeviceReport Report() const { return phone_.SaharaReport(); }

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
    EXPECT_EQ(sahara.Exchange("0d000000 0c000000 " + std::string(clientCommand), 16), Hex(kErrorEnd));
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
  // Each stray 8 bytes read as a packet is refused; DONE then comes without an upload.
  EXPECT_EQ(sahara.Exchange("05000000 08000000", 48), Hex(kErrorEnd + kErrorEnd + kErrorEnd));
  const SaharaDeviceReport report = sahara.Report();
  EXPECT_FALSE(report.handedOver);
  EXPECT_EQ(report.refused, (std::vector<std::string>{"unknown command 2863311530", "unknown command 2863311530",
                                                      "DONE before END_IMAGE_TX"}));
}

// Firehose: a command exactly as typed, the answer as the phone sends it.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
const std::string kNak = kDeclaration + "\n<data>\n<response value=\"NAK\" /></data>";
const std::string kAck = kDeclaration + "\n<data>\n<response value=\"ACK\" /></data>";

std::string Command(const std::string& element) { return kDeclaration + "<data>\n    " + element + "\n</data>\n"; }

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

}  // namespace
