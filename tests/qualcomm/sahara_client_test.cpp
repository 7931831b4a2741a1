/*
 * Drives SaharaClient through a real ComPort opened on the pseudo-terminal of a simulated phone.
 * Each test adjusts the phone's config, and Connect then starts the phone, waits for its start-up
 * HELLO, opens the port and loads the expected programmer into the client. The installed sleep
 * hook counts each post-RESET wait instead of sleeping, then blocks until the phone has said the
 * HELLO that follows that reset. Together these let the tests check results, packet counts and
 * wait totals for good sessions, device faults, bad arguments and out-of-range requests.
 */
#include "qualcomm/sahara_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "sim/qcom_phone_sim.h"
#include "support/bounded_wait.h"
#include "support/counting_sleep.h"
#include "support/global_log_capture.h"

namespace {

using ::testing::AnyOf;

// A programmer image: the ELF magic, then bytes that differ at every offset.
std::vector<uint8_t> Programmer(size_t size) {
  std::vector<uint8_t> image(size);
  // i * 7 alone repeats every 256 bytes. Adding i / 251 shifts the pattern every 251 bytes, so it
  // does not line up with that period.
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const uint8_t magic[4] = {0x7F, 'E', 'L', 'F'};
  // Only the first four bytes are overwritten; the client refuses an image without this magic.
  std::memcpy(image.data(), magic, 4);
  return image;
}

// The client on a ComPort that is open on a simulated phone. Waits are counted, not slept;
// port reads use short real time-outs.
class SaharaOnSim : public ::testing::Test {
 protected:
  SaharaOnSim() {
    GlobalTiming().portReadTimeoutMs = 20;
    GlobalTiming().saharaWaitMs = 3000;
    // 10,007 bytes in 1,000-byte pieces make 11 requests, the last one for 7 bytes.
    config_.sahara.expectedProgrammer = Programmer(10007);
    config_.sahara.pieceSize = 1000;
    // The client sleeps after each RESET so that the phone has said HELLO before its one
    // short read. The counted sleep takes no time, so it waits for that HELLO instead: on a
    // loaded machine the phone's thread may not run within the read, and a HELLO read late
    // runs into the next one.
    GlobalTiming().sleep = [this, counted = GlobalTiming().sleep](std::chrono::milliseconds ms) {
      counted(ms);
      AwaitHelloAfterReset();
    };
  }

  void AwaitHelloAfterReset() {
    // Nothing to wait for before Connect, or when the phone never says HELLO.
    if (!phone_ || config_.sahara.silent) return;
    // After the first RESET wanted is 2, after the second 3, and so on.
    const int wanted = 1 + ++resetsSent_;  // the HELLO of start-up and one per RESET
    if (!WaitUntil([&] { return phone_->SaharaReport().hellos >= wanted; })) {
      ADD_FAILURE() << "no HELLO after RESET " << resetsSent_;
    }
  }

  void Connect() {
    phone_ = std::make_unique<QcomPhoneSim>(config_);
    resetsSent_ = 0;
    ASSERT_TRUE(phone_->Ok());
    // A phone says HELLO as soon as it is up; opening the port discards that one, so open
    // only after it was said.
    for (int i = 0; i < 2000 && !config_.sahara.silent && phone_->SaharaReport().hellos == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    device_.devicePath = phone_->SlavePath();
    port_.device = &device_;
    port_.timeouts = ComPortTimeouts();
    ASSERT_EQ(port_.Open(), PORT_OK);
    client_.port = &port_;
    const auto& image = config_.sahara.expectedProgrammer;
    client_.programmer = image;
    // The client gets its own copy of the image, so later changes to it leave config_ untouched.
    client_.programmerSize = static_cast<uint32_t>(image.size());
  }

  // The port is closed before the phone is destroyed.
  ~SaharaOnSim() override {
    port_.handle->Close();
    phone_.reset();
  }

  CountingSleep sleeps_;
  QcomPhoneSimConfig config_;
  std::unique_ptr<QcomPhoneSim> phone_;
  int resetsSent_ = 0;
  DeviceRecord device_;
  ComPort port_;
  SaharaClient client_;
};

TEST_F(SaharaOnSim, ReadsChipInformationByVersion) {
  // Version 2 runs client commands 1, 2 and 7. Version 3 runs only 1 and leaves the other two
  // buffers zero-filled.
  for (uint32_t version : {2u, 3u}) {
    SCOPED_TRACE(version);
    config_.sahara.version = version;
    Connect();
    SaharaChipInfo info;
    ASSERT_EQ(client_.GetChipInfo(&info), SAHARA_OK);
    EXPECT_EQ(client_.version, version);
    const auto& data = config_.sahara.clientData;
    EXPECT_EQ(0, std::memcmp(info.serialNumber, data.at(1).data(), 8));
    const std::vector<uint8_t> none(32, 0);
    EXPECT_EQ(std::vector<uint8_t>(info.command2Data, info.command2Data + 32),
              version == 2 ? data.at(2) : none);
    EXPECT_EQ(std::vector<uint8_t>(info.command7Data, info.command7Data + 32),
              version == 2 ? data.at(7) : none);
    const std::vector<uint32_t> executed =
        version == 2 ? std::vector<uint32_t>{1, 2, 7} : std::vector<uint32_t>{1};
    EXPECT_EQ(phone_->SaharaReport().clientCommands, executed);
    // Closing lets the next iteration's Connect reopen the port on a new phone.
    port_.handle->Close();
  }
}

TEST_F(SaharaOnSim, UploadsTheProgrammerByteForByteAfterCommandMode) {
  Connect();
  SaharaChipInfo info;
  ASSERT_EQ(client_.GetChipInfo(&info), SAHARA_OK);
  ASSERT_EQ(client_.HelloAndSendImage(), SAHARA_OK);
  SaharaDeviceReport report = phone_->SaharaReport();
  EXPECT_EQ(report.receivedProgrammer, config_.sahara.expectedProgrammer);
  EXPECT_TRUE(report.programmerOk);
  EXPECT_TRUE(report.handedOver);
  // GetChipInfo and HelloAndSendImage each send one RESET followed by one wait. That makes 2 waits
  // of 3000 ms, counted, not slept.
  EXPECT_EQ(report.resets, 2);
  EXPECT_EQ(sleeps_.Count(), 2);
  EXPECT_EQ(sleeps_.TotalMs(), 2 * 3000);
}

TEST_F(SaharaOnSim, DevicePausesLongerThanAReadAreWaitedOutNotAnsweredTwice) {
  config_.sahara.lateAnswer = SaharaPacketKind::kReadData64;
  config_.sahara.lateAnswerMs = 70;  // several port read time-outs before each request
  Connect();
  ASSERT_EQ(client_.HelloAndSendImage(), SAHARA_OK);
  SaharaDeviceReport report = phone_->SaharaReport();
  // Zero unasked bytes means the client never sent a piece the phone had not requested.
  EXPECT_EQ(report.unaskedBytes, 0u);
  EXPECT_EQ(report.receivedProgrammer, config_.sahara.expectedProgrammer);
}

TEST_F(SaharaOnSim, AnUploadThatOutlastsTheSaharaWaitFails) {
  // 11 requests × 60 ms = 660 ms, which exceeds the 300 ms wait.
  GlobalTiming().saharaWaitMs = 300;
  config_.sahara.lateAnswer = SaharaPacketKind::kReadData64;
  config_.sahara.lateAnswerMs = 60;  // each request in time, eleven of them are not
  Connect();
  EXPECT_EQ(client_.HelloAndSendImage(), SAHARA_END_OF_IMAGE_FAILED);
}

TEST_F(SaharaOnSim, SilentDeviceIsTriedFiveTimesWithInjectedWaits) {
  config_.sahara.silent = true;
  Connect();
  // Five tries mean five counted waits. Later operations then fail at their own reset.
  EXPECT_EQ(client_.ResetStateMachine(), SAHARA_NO_HELLO);
  EXPECT_EQ(sleeps_.Count(), 5);
  SaharaChipInfo info;
  EXPECT_EQ(client_.GetChipInfo(&info), SAHARA_RESET_FAILED);
  EXPECT_EQ(client_.HelloAndSendImage(), SAHARA_RESET_FAILED);
}

TEST_F(SaharaOnSim, IncompleteTransferIsRetriedFiveTimes) {
  // A zero status in DONE_RESP marks the transfer incomplete, so the whole reset and upload are
  // repeated five times.
  config_.sahara.doneStatus = 0;
  Connect();
  EXPECT_EQ(client_.HelloAndSendImage(), SAHARA_TRANSFER_INCOMPLETE);
  SaharaDeviceReport report = phone_->SaharaReport();
  EXPECT_EQ(report.transfers, 5);
  EXPECT_EQ(report.resets, 5);
  EXPECT_EQ(sleeps_.Count(), 5);
  EXPECT_EQ(report.receivedProgrammer, config_.sahara.expectedProgrammer);
}

TEST_F(SaharaOnSim, DeviceFaultsGiveTheirResults) {
  enum Op { kChipInfo, kUpload };
  struct Case {
    const char* name;
    void (*fault)(QcomPhoneSimConfig&);
    Op op;
    SaharaResult want;
  };
  const Case cases[] = {
      {"wrong HELLO", [](QcomPhoneSimConfig& c) { c.sahara.wrongCommand = SaharaPacketKind::kHello; },
       kChipInfo, SAHARA_RESET_FAILED},
      {"short HELLO", [](QcomPhoneSimConfig& c) { c.sahara.shortPacket = SaharaPacketKind::kHello; },
       kUpload, SAHARA_RESET_FAILED},
      {"wrong CMD_READY",
       [](QcomPhoneSimConfig& c) { c.sahara.wrongCommand = SaharaPacketKind::kCmdReady; },
       kChipInfo, SAHARA_NO_CMD_READY},
      {"wrong CMD_EXEC_RESP",
       [](QcomPhoneSimConfig& c) { c.sahara.wrongCommand = SaharaPacketKind::kCmdExecResp; },
       kChipInfo, SAHARA_CHIP_INFO_FAILED},
      {"short CMD_EXEC_RESP",
       [](QcomPhoneSimConfig& c) { c.sahara.shortPacket = SaharaPacketKind::kCmdExecResp; },
       kChipInfo, SAHARA_CHIP_INFO_FAILED},
      {"late CMD_READY",
       [](QcomPhoneSimConfig& c) {
         c.sahara.lateAnswer = SaharaPacketKind::kCmdReady;
         c.sahara.lateAnswerMs = 2000;
       },
       kChipInfo, SAHARA_NO_CMD_READY},
      {"wrong request", [](QcomPhoneSimConfig& c) { c.sahara.wrongCommand = SaharaPacketKind::kReadData64; },
       kUpload, SAHARA_END_OF_IMAGE_FAILED},
      {"short request", [](QcomPhoneSimConfig& c) { c.sahara.shortPacket = SaharaPacketKind::kReadData64; },
       kUpload, SAHARA_END_OF_IMAGE_FAILED},
      {"wrong DONE_RESP", [](QcomPhoneSimConfig& c) { c.sahara.wrongCommand = SaharaPacketKind::kDoneResp; },
       kUpload, SAHARA_NO_DONE_RESPONSE},
      {"silent after request",
       [](QcomPhoneSimConfig& c) {
         c.sahara.lateAnswer = SaharaPacketKind::kEndImageTx;
         c.sahara.lateAnswerMs = 2000;
       },
       kUpload, SAHARA_END_OF_IMAGE_FAILED},
  };
  // A short wait makes the 2000 ms late-answer cases fail quickly.
  GlobalTiming().saharaWaitMs = 150;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a default config with a 3000-byte programmer, so one case's fault does
    // not carry into the next.
    config_ = QcomPhoneSimConfig{};
    config_.sahara.expectedProgrammer = Programmer(3000);
    c.fault(config_);
    Connect();
    SaharaChipInfo info;
    EXPECT_EQ(c.op == kChipInfo ? client_.GetChipInfo(&info) : client_.HelloAndSendImage(), c.want);
    port_.handle->Close();
    phone_.reset();
  }
}

TEST_F(SaharaOnSim, ClientCommandAnswersAreChecked) {
  GlobalLogCapture capture;
  SaharaChipInfo info;
  config_.sahara.wrongClientCommand = true;
  Connect();
  EXPECT_EQ(client_.GetChipInfo(&info), SAHARA_CHIP_INFO_FAILED);

  port_.handle->Close();
  config_.sahara.wrongClientCommand = false;
  // Nine bytes of data against the 8-byte serial-number buffer fail the size check before any data
  // is requested.
  config_.sahara.clientData[1].resize(9);
  Connect();
  EXPECT_EQ(client_.GetChipInfo(&info), SAHARA_CHIP_INFO_FAILED);
  EXPECT_TRUE(phone_->SaharaReport().clientCommands.empty());  // no data was asked for
  uint8_t buffer[8];
  EXPECT_EQ(client_.GetCmdExEInfo(1, nullptr, 8), SAHARA_BAD_ARGUMENT);
  EXPECT_EQ(client_.GetCmdExEInfo(1, buffer, 0), SAHARA_BAD_ARGUMENT);
  EXPECT_EQ(client_.GetChipInfo(nullptr), SAHARA_BAD_ARGUMENT);
  ExpectLinesInOrder(capture.StopAndRead(),
                     {"[GetCmdExEInfo] Command Execute Response Client Command not match",
                      "[GetCmdExEInfo] Command Execute Response buffer size no enough"});
}

TEST_F(SaharaOnSim, RequestsOutsideTheProgrammerAreRefused) {
  const uint64_t size = 3000;
  // Each request must be refused, including those where offset + length overflows 64 bits into a
  // small value.
  const std::pair<uint64_t, uint64_t> requests[] = {
      {size - 9, 10},                     // one byte past the end
      {0, size + 1},                      // longer than the image
      {UINT64_MAX - 7, 16},               // the sum wraps to a small number
      {16, UINT64_MAX - 15},              // likewise
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request.first);
    config_ = QcomPhoneSimConfig{};
    config_.sahara.expectedProgrammer = Programmer(size);
    config_.sahara.beyondImageRequest = request;
    Connect();
    EXPECT_EQ(client_.HelloAndSendImage(), SAHARA_REQUEST_BEYOND_IMAGE);
    port_.handle->Close();
    phone_.reset();
  }
}

TEST_F(SaharaOnSim, HangUpDuringTheUploadIsAPortFailure) {
  // The count is the 8-byte RESET, then the 48-byte HELLO_RESP, then 2500 image bytes, which lands
  // in the third 1000-byte piece.
  config_.hangUpAtByte = 8 + 48 + 2500;  // in the third piece
  Connect();
  EXPECT_THAT(client_.HelloAndSendImage(), AnyOf(SAHARA_READ_FAILED, SAHARA_WRITE_FAILED));
}

TEST_F(SaharaOnSim, ProgrammerWithoutElfMagicIsNeverSent) {
  Connect();
  // The magic is cleared after Connect, so the check fails before any RESET is sent.
  client_.programmer[0] = 0;
  EXPECT_EQ(client_.HelloAndSendImage(), SAHARA_NO_ELF_HEADER);
  EXPECT_EQ(phone_->SaharaReport().resets, 0);
}

// Each operation fails on a missing port; the programmer carries the magic so that
// HelloAndSendImage reaches the port check.
TEST(SaharaClient, EveryOperationNeedsAPort) {
  SaharaClient client;
  SaharaChipInfo info;
  uint8_t buffer[8];
  client.programmer = {0x7F, 'E', 'L', 'F'};
  EXPECT_EQ(client.ResetStateMachine(), SAHARA_NO_PORT);
  EXPECT_EQ(client.GetChipInfo(&info), SAHARA_NO_PORT);
  EXPECT_EQ(client.GetCmdExEInfo(1, buffer, sizeof(buffer)), SAHARA_NO_PORT);
  EXPECT_EQ(client.HelloAndSendImage(), SAHARA_NO_PORT);
}

}  // namespace
