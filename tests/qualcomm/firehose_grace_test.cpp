// An answer ends a short grace after its awaited responses are complete, not after the
// full silence; whatever arrives within the grace is still judged.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/firehose_script.h"
#include "support/pty_com_port.h"

namespace {

// Long beside the grace and the device's pauses: an answer that ends at its grace ends well
// within it on a loaded machine, and one that waits for the silence cannot.
constexpr int kSilenceMs = 2000;

class FirehoseGraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GlobalTiming().portReadTimeoutMs = kSilenceMs;
    GlobalTiming().firehoseSilenceMs = kSilenceMs;
    GlobalTiming().firehoseBurstMs = 3000;
    ASSERT_TRUE(pty_.Open(ComPortTimeouts()));
    client_.port = &pty_.port;
  }
  void TearDown() override {
    if (device_thread_.joinable()) device_thread_.join();
  }

  // The device sends each text after its pause (milliseconds after the one before).
  void DeviceSends(std::vector<std::pair<int, std::string>> texts) {
    device_thread_ = std::thread([this, texts] {
      for (const auto& [pauseMs, text] : texts) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (::write(pty_.master, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
      }
    });
  }

  TimingGuard timing_;
  PtyComPort pty_;
  FirehoseClient client_;
  std::thread device_thread_;
};

TEST_F(FirehoseGraceTest, WhatFollowsTheAwaitedAnswerWithinTheGraceIsJudged) {
  struct Case {
    const char* name;
    int graceMs;
    std::vector<std::pair<int, std::string>> device;
    int32_t wanted;
    int32_t want;
    bool endsBeforeSilence;
  };
  const Case cases[] = {
      {"ACK then NAK within the grace", 200, {{0, Ack()}, {20, Nak()}}, 1, FH_NAK, true},
      {"a second ACK within the grace", 200, {{0, Ack()}, {20, Ack()}}, 2, FH_SUCCESS, true},
      {"the second awaited ACK after the grace", 200, {{0, Ack()}, {400, Ack()}}, 2, FH_SUCCESS, true},
      {"a lone ACK", 200, {{0, LogDoc("INFO: ok") + Ack()}}, 1, FH_SUCCESS, true},
      // The full rule: every burst ends at silence.
      {"ACK then NAK, grace as long as the silence", kSilenceMs, {{0, Ack()}, {400, Nak()}}, 1, FH_NAK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalTiming().firehoseGraceMs = c.graceMs;
    DeviceSends(c.device);
    const int64_t start = SteadyNowMs();
    EXPECT_EQ(client_.ReadResponseACK(c.wanted), c.want);
    EXPECT_EQ(SteadyNowMs() - start < kSilenceMs, c.endsBeforeSilence);
    device_thread_.join();
  }
}

}  // namespace
