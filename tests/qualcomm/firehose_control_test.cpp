/*
 * Tests FirehoseClient's control commands against the scripted port of FirehoseScriptTest. Answer
 * queues a device burst, Writes returns the documents sent, and sleeps_ records the waits the
 * client asks for. The tests cover GetInitInput parsing the chip serial and the supported-command
 * list, reset of client state between phones, configure renegotiation and its limits, storage-info
 * parsing, and the attributes and escaping of erase and patch. Cases that reuse the fixture clear
 * script_->reads first, so a case never sees leftover bursts.
 */
#include <gtest/gtest.h>

#include "core/records/partition_records.h"
#include "support/firehose_script.h"

namespace {
class FirehoseControlTest : public FirehoseScriptTest {
 protected:
  // Builds the log documents a programmer prints at start: a build line, the serial line, the list
  // header, one log per word, and the end marker. A trailing "erase" log follows the end marker,
  // and the expected lists show that it must not enable erase.
  static std::string StartupOutput(const std::string& serialLine,
                                   const std::vector<std::string>& words) {
    std::string text = LogDoc("INFO: Binary build date: Jan 10 2024 @ 12:00:00\n") +
                       LogDoc(serialLine) + LogDoc("INFO: Supported Functions (3):");
    for (const std::string& word : words) text += LogDoc("INFO: " + word);
    return text + LogDoc("INFO: End of supported functions 3") + LogDoc("INFO: erase");
  }
  // Turns the enabled flags back into command words in kCommandWords index order, so expected
  // lists must follow that order.
  std::vector<std::string> EnabledWords() const {
    std::vector<std::string> words;
    for (int i = 0; i < FH_CMD_COUNT; ++i)
      if (client_.enabled[i]) words.push_back(FirehoseClient::kCommandWords[i]);
    return words;
  }
};

TEST_F(FirehoseControlTest, StartupOutputGivesSerialAndSupportedCommands) {
  Answer(StartupOutput("INFO: Chip serial num: 255 (0xff)", {"program", "read", "configure"}));
  ASSERT_EQ(client_.GetInitInput(), FH_SUCCESS);
  // The decimal serial 255 is stored as lower-case hex without leading zeros; the "(0xff)" suffix
  // is ignored.
  EXPECT_EQ(client_.zvFeatures.chipSerial, "ff");
  EXPECT_EQ(EnabledWords(), (std::vector<std::string>{"program", "read", "configure"}));
}

TEST_F(FirehoseControlTest, ChipSerialForms) {
  // The decimal value is stored as hex. -1 gives sixteen f's, so it is taken as a 64-bit value. A
  // line without ": value" leaves an empty serial, because each GetInitInput starts from cleared
  // state (see the next test).
  const std::pair<std::string, std::string> cases[] = {
      {"INFO: Chip serial num: 0 (0x0)", "0"},
      {"INFO: Chip serial num: 3735928559", "deadbeef"},
      {"INFO: Chip serial num: -1 (0x...)", "ffffffffffffffff"},
      {"INFO: Chip serial num 255", ""},  // no second field: left as it was
  };
  for (const auto& [line, expected] : cases) {
    script_->reads.clear();
    Answer(StartupOutput(line, {}));
    ASSERT_EQ(client_.GetInitInput(), FH_SUCCESS) << line;
    EXPECT_EQ(client_.zvFeatures.chipSerial, expected) << line;
  }
}

// After the first phone, features, payload size and LU count are changed by hand. The second
// GetInitInput must put them back to their defaults (payload 0x100000, LU 0) and enable only
// "nop".
TEST_F(FirehoseControlTest, NextPhoneOnTheSlotInheritsNothing) {
  Answer(StartupOutput("INFO: Chip serial num: 255", {"program", "read"}));
  ASSERT_EQ(client_.GetInitInput(), FH_SUCCESS);
  client_.zvFeatures.supported[1] = true;
  client_.configureParams.payloadSize = 4096;
  client_.storageInfo.totalActiveLu = 3;
  Answer(StartupOutput("INFO: Chip serial num", {"nop"}));
  ASSERT_EQ(client_.GetInitInput(), FH_SUCCESS);
  EXPECT_EQ(client_.zvFeatures.chipSerial, "");
  EXPECT_EQ(EnabledWords(), (std::vector<std::string>{"nop"}));
  EXPECT_FALSE(client_.zvFeatures.supported[1]);
  EXPECT_EQ(client_.configureParams.payloadSize, 0x100000);
  EXPECT_EQ(client_.storageInfo.totalActiveLu, 0);
}

// With nothing scripted, the client retries with a 3000 ms wait before each retry and then gives
// up with FH_READ_INPUT.
TEST_F(FirehoseControlTest, SilentProgrammerIsReadSixTimesWithFiveWaits) {
  EXPECT_EQ(client_.GetInitInput(), FH_READ_INPUT);
  EXPECT_EQ(sleeps_, std::vector<int64_t>(5, 3000));
}

TEST_F(FirehoseControlTest, StartupOutputErrors) {
  // An unknown element gives FH_UNKNOWN_COMMAND. A log element that is never closed makes the
  // document malformed and gives FH_XML_ERROR.
  Answer(DeviceDocument("bogus", "x"));
  EXPECT_EQ(client_.GetInitInput(), FH_UNKNOWN_COMMAND);
  Answer(std::string(FirehoseClient::kXmlDeclaration) + "<data><log value=\"x\"></data>");
  EXPECT_EQ(client_.GetInitInput(), FH_XML_ERROR);
}

// The NAK offers a memory name and a supported size. The client resends configure once with both
// (the second write checks attribute order), then accepts log+ACK and keeps 16384.
TEST_F(FirehoseControlTest, ConfigureRenegotiatesOnceWithTheOfferedSize) {
  Answer(Nak(" MemoryName=\"EMMC\" MaxPayloadSizeToTargetInBytesSupported=\"16384\""));
  Answer(LogDoc("INFO: ok") + Ack());
  ASSERT_EQ(client_.SendConfigureCommand(), FH_SUCCESS);
  EXPECT_EQ(client_.configureParams.payloadSize, 16384);
  ASSERT_EQ(Writes().size(), 2u);
  EXPECT_NE(Writes()[1].find("<configure Verbose=\"0\" ZlpAwareHost=\"1\" MemoryName=\"EMMC\" "
                             "MaxPayloadSizeToTargetInBytes=\"16384\"/>"),
            std::string::npos)
      << Writes()[1];
}

TEST_F(FirehoseControlTest, ConfigureFailures) {
  const std::string offer = " MemoryName=\"EMMC\" MaxPayloadSizeToTargetInBytesSupported=\"16384\"";
  struct Case {
    const char* name;
    std::vector<std::string> bursts;
    int32_t expected;
    int32_t payload;
  };
  // "refused twice" keeps 16384 because the first offer was already adopted. A missing or
  // non-positive size is refused with the default kept. 2000000000 is capped at 16 MiB before the
  // resend. A burst of logs alone counts as success, and silence gives FH_READ_INPUT.
  const Case cases[] = {
      {"refused twice", {Nak(offer), Nak(offer)}, FH_CONFIGURE_REFUSED, 16384},
      {"no size offered", {Nak(" MemoryName=\"EMMC\"")}, FH_CONFIGURE_REFUSED, 0x100000},
      {"size not above 0",
       {Nak(" MaxPayloadSizeToTargetInBytesSupported=\"0\"")}, FH_CONFIGURE_REFUSED, 0x100000},
      {"huge size capped",
       {Nak(" MaxPayloadSizeToTargetInBytesSupported=\"2000000000\""), Ack()}, FH_SUCCESS,
       16 * 1024 * 1024},
      {"only logs", {LogDoc("INFO: hello")}, FH_SUCCESS, 0x100000},
      {"silence", {}, FH_READ_INPUT, 0x100000},
  };
  for (const Case& c : cases) {
    script_->reads.clear();
    for (const std::string& burst : c.bursts) Answer(burst);
    EXPECT_EQ(client_.SendConfigureCommand(), c.expected) << c.name;
    EXPECT_EQ(client_.configureParams.payloadSize, c.payload) << c.name;
  }
  // A device that asks for a renegotiation after every ACK runs out of the one answer
  // the configure waits for.
  script_->reads.clear();
  // A 50 ms answer deadline bounds the renegotiation loop, which a count of retries does not.
  GlobalTiming().firehoseAnswerMs = 50;
  for (int i = 0; i < 100000; ++i) Answer(Ack() + Nak(offer));
  EXPECT_EQ(client_.SendConfigureCommand(), FH_READ_INPUT);
  // More than 1000 scripted reads remain, so the configure ended at its deadline, not when the
  // script ran out.
  EXPECT_GT(script_->reads.size(), 1000u);
}

TEST_F(FirehoseControlTest, StorageInformationIsStored) {
  // The values may be hex or decimal, and the capacity keeps a leading "= ". The inquiry text is
  // split on every single space, so the double space leaves an empty inquiry[1] and puts "HN8T05"
  // at index 2. A log with no known key is ignored.
  Answer(LogDoc("INFO: Device Total Physical Partitions: 0x6") +
         LogDoc("INFO: UFS Total Active LU: 3") + LogDoc("INFO: UFS Raw Device Capacity: = 0x3b9e000") +
         LogDoc("INFO: UFS Inquiry Command Output: SKhynix  HN8T05 A044") + LogDoc("no key"));
  // The bitmask comes in a second burst together with the ACK, so the client keeps reading until
  // the ACK.
  Answer(LogDoc("INFO: UFS LUN Enable Bitmask: 0x3f") + Ack());
  ASSERT_EQ(client_.SendGetStorageInfoCommand(), FH_SUCCESS);
  EXPECT_EQ(client_.storageInfo.totalPhysicalPartitions, 6);
  EXPECT_EQ(client_.storageInfo.totalActiveLu, 3);
  EXPECT_EQ(client_.storageInfo.rawDeviceCapacity, 0x3b9e000);
  EXPECT_EQ(client_.storageInfo.lunEnableBitmask, 0x3f);
  EXPECT_EQ(client_.storageInfo.inquiry[0], "SKhynix");
  EXPECT_EQ(client_.storageInfo.inquiry[2], "HN8T05");
}

TEST_F(FirehoseControlTest, StorageInformationEnds) {
  Answer(Nak());
  EXPECT_EQ(client_.SendGetStorageInfoCommand(), FH_NAK);
  // With the queue now empty, a second request finds no answer and fails with FH_READ_INPUT.
  EXPECT_EQ(client_.SendGetStorageInfoCommand(), FH_READ_INPUT);
  // A chatty device that never answers is given up at the answer's deadline, long
  // before it falls silent.
  GlobalTiming().firehoseAnswerMs = 50;
  for (int i = 0; i < 100000; ++i) Answer(LogDoc("INFO: still busy"));
  EXPECT_EQ(client_.SendGetStorageInfoCommand(), FH_READ_INPUT);
  // Over 1000 unused logs remain, so the deadline ended the wait.
  EXPECT_GT(script_->reads.size(), 1000u);
}

// Only the attributes that are set are written, in the order shown: erase has no
// num_partition_sectors yet. In the patch's "what", quotes and angle brackets become &quot;, &lt;
// and &gt;.
TEST_F(FirehoseControlTest, EraseAndPatchSendTheEntriesAttributes) {
  ProgramNodeStruct erase;
  erase.SECTOR_SIZE_IN_BYTES = "4096";
  erase.physical_partition_number = "0";
  erase.start_sector = "6";
  PatchNodeStruct patch;
  patch.SECTOR_SIZE_IN_BYTES = "512";
  patch.byte_offset = "16";
  patch.filename = "DISK";
  patch.physical_partition_number = "0";
  patch.size_in_bytes = "8";
  patch.start_sector = "1";
  patch.value = "NUM_DISK_SECTORS-1.";
  patch.what = "Update \"last\" <LBA>";
  Answer(Ack());
  Answer(Ack());
  ASSERT_EQ(client_.SendEraseCommand(&erase), FH_SUCCESS);
  ASSERT_EQ(client_.SendPatchCommand(&patch), FH_SUCCESS);
  EXPECT_NE(Writes()[0].find("<erase SECTOR_SIZE_IN_BYTES=\"4096\" physical_partition_number=\"0\" "
                             "start_sector=\"6\"/>"),
            std::string::npos);
  EXPECT_NE(Writes()[1].find("<patch SECTOR_SIZE_IN_BYTES=\"512\" byte_offset=\"16\" filename=\"DISK\" "
                             "physical_partition_number=\"0\" size_in_bytes=\"8\" start_sector=\"1\" "
                             "value=\"NUM_DISK_SECTORS-1.\" what=\"Update &quot;last&quot; &lt;LBA&gt;\"/>"),
            std::string::npos)
      << Writes()[1];
  // Neither an ordinary erase nor a patch asks for a wait before reading its answer.
  EXPECT_TRUE(sleeps_.empty());
  // A sector count written as a NUM_DISK_SECTORS expression makes this a whole-disk erase.
  erase.num_partition_sectors = "NUM_DISK_SECTORS-34.";
  Answer(Nak());
  EXPECT_EQ(client_.SendEraseCommand(&erase), FH_NAK);
  EXPECT_EQ(sleeps_, std::vector<int64_t>{3000});  // the whole-disk erase waits before its answer
  // Null entries are rejected with FH_BAD_ARGUMENT.
  EXPECT_EQ(client_.SendEraseCommand(nullptr), FH_BAD_ARGUMENT);
  EXPECT_EQ(client_.SendPatchCommand(nullptr), FH_BAD_ARGUMENT);
}
}  // namespace
