/*
 * Tests FirehoseClient's low-level exchange with a scripted port. Answer queues a whole burst,
 * while Chunk and Silence build a burst piece by piece with quiet gaps. The tests pin the exact
 * bytes of outgoing commands, how ReadResponseACK judges every document in a burst, how many ACKs
 * program waits for, and how text is split into documents. They also cover where a burst ends, how
 * a document cut by a pause is completed, how port errors are mapped, raw reads, and the gating of
 * commands the device did not list.
 */
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "core/records/partition_records.h"
#include "support/firehose_script.h"

namespace {
// Every outgoing command starts with this declaration, and the expected lengths below count it.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

class FirehoseCoreTest : public FirehoseScriptTest {};

// Four commands succeed on three ACKs, because power succeeds without reading an answer (see the
// last test).
TEST_F(FirehoseCoreTest, CommandsGoOutAsOneExactDocument) {
  Answer(Ack());
  Answer(Ack());
  Answer(Ack());
  ASSERT_EQ(client_.SendPowerCommand(0), FH_SUCCESS);
  ASSERT_EQ(client_.SendGetStorageInfoCommand(), FH_SUCCESS);
  ASSERT_EQ(client_.SendConfigureCommand(), FH_SUCCESS);
  ASSERT_EQ(client_.SendSetBootableStorageDriveCommand(1), FH_SUCCESS);
  ASSERT_EQ(Writes().size(), 4u);
  EXPECT_EQ(Writes()[0], kDecl + "<data>\n    <power value=\"reset\"/>\n</data>\n");
  // Byte counts pin the four-space indent and the trailing newlines, not only the content.
  EXPECT_EQ(Writes()[0].size(), 81u);
  EXPECT_EQ(Writes()[1], kDecl + "<data>\n    <getstorageinfo />\n</data>\n");
  EXPECT_EQ(Writes()[1].size(), 77u);
  EXPECT_EQ(Writes()[2], kDecl +
                             "<data>\n    <configure MemoryName=\"UFS\" Verbose=\"0\" "
                             "MaxPayloadSizeToTargetInBytes=\"1048576\" ZlpAwareHost=\"1\"/>\n</data>\n");
  EXPECT_EQ(Writes()[2].size(), 157u);
  EXPECT_EQ(Writes()[3], kDecl + "<data>\n    <setbootablestoragedrive value=\"1\"/>\n</data>\n");
}

TEST_F(FirehoseCoreTest, ReadResponseAckJudgesTheWholeBurst) {
  struct Case {
    const char* name;
    std::string burst;
    int32_t wanted;
    int32_t expected;
  };
  // One burst is judged as a whole. ACKs must reach the wanted count, and a NAK fails even after
  // an ACK. A known non-response element or an odd value is FH_UNEXPECTED. Text before the first
  // document, a cut-off last document, or nothing at all gives FH_READ_INPUT.
  const Case cases[] = {
      {"log, ACK, log", LogDoc("INFO: a") + Ack() + LogDoc("INFO: b"), 1, FH_SUCCESS},
      {"ACK then NAK", Ack() + Nak(), 1, FH_NAK},
      {"two ACKs for two", Ack() + Ack(), 2, FH_SUCCESS},
      {"one ACK for two", Ack(), 2, FH_NO_ANSWER},
      {"known but unexpected element", DeviceDocument("nop", "x"), 1, FH_UNEXPECTED},
      {"unknown element", DeviceDocument("bogus", "x"), 1, FH_UNKNOWN_COMMAND},
      {"odd response value", DeviceDocument("response", "MAYBE"), 1, FH_UNEXPECTED},
      {"malformed document", kDecl + "<data><response value=\"ACK\"></data>", 1, FH_XML_ERROR},
      {"text before the first document", "junk" + Ack(), 1, FH_READ_INPUT},
      {"last document cut off", Ack() + kDecl + "<data><log value=\"x\" />", 1, FH_READ_INPUT},
      {"nothing at all", "", 1, FH_READ_INPUT},
  };
  for (const Case& c : cases) {
    script_->reads.clear();
    if (!c.burst.empty()) Answer(c.burst);
    EXPECT_EQ(client_.ReadResponseACK(c.wanted), c.expected) << c.name;
  }
}

TEST_F(FirehoseCoreTest, ProgramJudgesEveryAnswerItWaitsFor) {
  struct Case {
    const char* name;
    const char* sectors;
    std::vector<std::string> bursts;
    int32_t want;
  };
  // Even zero sectors need two ACKs: one before the data and a closing one. A NAK that arrives
  // alongside the closing ACK still fails the command.
  const Case cases[] = {
      {"an empty range waits for two ACKs", "0", {Ack()}, FH_NO_ANSWER},
      {"two ACKs end an empty range", "0", {Ack() + Ack()}, FH_SUCCESS},
      {"a NAK after the closing ACK", "1", {Ack(), Ack() + Nak()}, FH_NAK},
      {"a closing ACK", "1", {Ack(), LogDoc("INFO: written") + Ack()}, FH_SUCCESS},
  };
  for (const Case& c : cases) {
    script_->reads.clear();
    for (const std::string& burst : c.bursts) Answer(burst);
    ProgramNodeStruct node;
    node.SECTOR_SIZE_IN_BYTES = "512";
    node.num_partition_sectors = c.sectors;
    node.physical_partition_number = "0";
    node.start_sector = "0";
    uint8_t data[512] = {1, 2, 3};
    uint64_t size = sizeof data;
    EXPECT_EQ(client_.SendProgramCommand(&node, data, &size), c.want) << c.name;
  }
}

// Noise between documents and after the last one is dropped; text with no document gives
// FH_SPLIT_FAILED.
TEST_F(FirehoseCoreTest, SplittingDropsTextBetweenDocuments) {
  const std::string text = Ack() + "noise\n" + LogDoc("INFO: x") + "more";
  std::vector<std::string> documents;
  ASSERT_EQ(client_.SplitResponseToVec(&text, &documents), FH_SUCCESS);
  EXPECT_EQ(documents, (std::vector<std::string>{Ack(), LogDoc("INFO: x")}));
  const std::string none = "no documents here";
  EXPECT_EQ(client_.SplitResponseToVec(&none, &documents), FH_SPLIT_FAILED);
}

TEST_F(FirehoseCoreTest, BurstWaitsForASlowFirstByteThenEndsAtSilence) {
  GlobalTiming().firehoseBurstMs = 2000;
  // Twenty silences before the first byte still fall within the 2000 ms burst time. After data has
  // arrived, one silence ends the burst, so the last Answer is left for the next read.
  for (int i = 0; i < 20; ++i) Silence();  // the device takes a while to start answering
  Chunk(LogDoc("INFO: erasing"));
  Chunk(Ack());
  Silence();
  Answer(LogDoc("INFO: belongs to the next burst"));
  std::string text;
  std::vector<std::string> documents;
  ASSERT_EQ(client_.ReadCommandInput(&text, &documents), FH_SUCCESS);
  EXPECT_EQ(documents.size(), 2u);
  EXPECT_EQ(text, LogDoc("INFO: erasing") + Ack());
}

// Silence does not end a burst while a document is incomplete, so the reader waits through the
// five silences for the rest. The NAK then belongs to the second ReadResponseACK.
TEST_F(FirehoseCoreTest, DocumentCutByAPauseIsCompleted) {
  const std::string ack = Ack();
  // Cut in its declaration, and inside its end tag: the burst ends at the first silence
  // after the completed document, leaving the next answer to the next read.
  for (const size_t cut : {size_t{20}, ack.size() - 3}) {
    SCOPED_TRACE(cut);
    Chunk(LogDoc("INFO: a") + ack.substr(0, cut));
    for (int i = 0; i < 5; ++i) Silence();  // longer than the silence that ends a burst
    Chunk(ack.substr(cut));
    Silence();
    Answer(Nak());
    EXPECT_EQ(client_.ReadResponseACK(1), FH_SUCCESS);
    EXPECT_EQ(client_.ReadResponseACK(1), FH_NAK);
  }
  // A document that never completes still fails once the burst's time is up.
  Answer(LogDoc("INFO: a") + ack.substr(0, 20));
  EXPECT_EQ(client_.ReadResponseACK(1), FH_READ_INPUT);
}

TEST_F(FirehoseCoreTest, PortFailuresAreReported) {
  // A scripted read error and a write error of 5 map to FH_PORT_READ and FH_PORT_WRITE.
  script_->reads.push_back({"", 5});
  std::string text;
  std::vector<std::string> documents;
  EXPECT_EQ(client_.ReadCommandInput(&text, &documents), FH_PORT_READ);
  script_->writeError = 5;
  EXPECT_EQ(client_.SendPowerCommand(1), FH_PORT_WRITE);
}

// With nothing queued, the raw read succeeds and sets done to 0, overwriting 99. Chunks join until
// the first silence, so "later" stays queued. A zero-size buffer is refused.
TEST_F(FirehoseCoreTest, RawReadReturnsWhatCameAndStopsAtSilence) {
  uint8_t buffer[16];
  uint32_t done = 99;
  EXPECT_EQ(client_.ReadRawDataInput(buffer, sizeof buffer, &done), FH_SUCCESS);
  EXPECT_EQ(done, 0u);
  Chunk("abc");
  Chunk("defg");
  Silence();
  Chunk("later");
  EXPECT_EQ(client_.ReadRawDataInput(buffer, sizeof buffer, &done), FH_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), done), "abcdefg");
  EXPECT_EQ(client_.ReadRawDataInput(buffer, 0, &done), FH_BAD_ARGUMENT);
}

// With every flag cleared, each gated command returns FH_NOT_ENABLED, and the out-of-range power
// value 3 returns FH_BAD_ARGUMENT, all before anything is written.
TEST_F(FirehoseCoreTest, CommandsTheDeviceDidNotListAreNotSent) {
  for (bool& flag : client_.enabled) flag = false;
  EXPECT_EQ(client_.SendConfigureCommand(), FH_NOT_ENABLED);
  EXPECT_EQ(client_.SendGetStorageInfoCommand(), FH_NOT_ENABLED);
  EXPECT_EQ(client_.SendSetBootableStorageDriveCommand(0), FH_NOT_ENABLED);
  EXPECT_EQ(client_.SendCheckZVFeatureCommand(), FH_NOT_ENABLED);
  EXPECT_EQ(client_.SendZVProjectVerifyCommand(), FH_NOT_ENABLED);
  EXPECT_EQ(client_.SendPowerCommand(3), FH_BAD_ARGUMENT);
  EXPECT_TRUE(Writes().empty());
  // Power is never checked.
  EXPECT_EQ(client_.SendPowerCommand(2), FH_SUCCESS);
  EXPECT_EQ(Writes().size(), 1u);
}
}  // namespace
