// What the serial port and the Sahara client write to the run log when things fail.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "qualcomm/sahara_client.h"
#include "sim/qcom_phone_sim.h"
#include "support/counting_sleep.h"
#include "support/global_log_capture.h"

namespace {

// Counts matches of `line` in `text`, overlapping ones included, because each search restarts one
// past the last match. For example, "aa" in "aaa" gives 2.
size_t Count(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  return count;
}

// Runs `op` against a simulated phone with the given faults.
void AgainstPhone(const QcomPhoneSimConfig& config, const std::function<void(SaharaClient&)>& op) {
  QcomPhoneSim phone(config);
  ASSERT_TRUE(phone.Ok());
  // Gives the simulated phone up to about 2000 one-millisecond sleeps to send its first HELLO, so
  // the client does not read before the phone has spoken. A silent phone never sends one, so the
  // wait is skipped for it.
  for (int i = 0; i < 2000 && !config.sahara.silent && phone.SaharaReport().hellos == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  DeviceRecord device;
  device.devicePath = phone.SlavePath();
  ComPort port;
  port.device = &device;
  port.timeouts = ComPortTimeouts();
  ASSERT_EQ(port.Open(), PORT_OK);
  SaharaClient client;
  client.port = &port;
  // The client offers exactly the bytes the phone expects as its programmer.
  const std::vector<uint8_t>& image = config.sahara.expectedProgrammer;
  client.programmer = image;
  client.programmerSize = static_cast<uint32_t>(image.size());
  op(client);
  // The handle is closed explicitly while the simulated phone still exists. The phone itself is
  // destroyed only when this function returns.
  port.handle->Close();
}

TEST(SaharaLog, FailuresAreLoggedWithTheOperationName) {
  GlobalLogCapture capture;
  CountingSleep sleeps;
  // Timing is global, so these values apply to every port and client below.
  GlobalTiming().portReadTimeoutMs = 20;
  GlobalTiming().saharaWaitMs = 3000;

  DeviceRecord missing;
  missing.devicePath = "/nonexistent/ttyUSB9";
  ComPort unopened;
  unopened.device = &missing;
  // This failed open is itself one of the log lines counted at the end, with error 2.
  EXPECT_EQ(unopened.Open(), PORT_OPEN_FAILED);

  QcomPhoneSimConfig silent;
  silent.sahara.silent = true;
  AgainstPhone(silent, [](SaharaClient& client) {
    SaharaChipInfo info;
    EXPECT_EQ(client.GetChipInfo(&info), SAHARA_RESET_FAILED);
    EXPECT_EQ(client.GetCmdExEInfo(1, nullptr, 8), SAHARA_BAD_ARGUMENT);
  });

  // A phone that answers is given time to: the injected sleeps take no real time, so
  // a 20 ms read could lose its HELLO on a loaded machine.
  GlobalTiming().portReadTimeoutMs = 2000;
  QcomPhoneSimConfig hostile;
  hostile.sahara.expectedProgrammer.assign({0x7F, 'E', 'L', 'F', 1, 2, 3, 4});
  // The phone asks for 8 bytes starting 3 below UINT64_MAX, a range whose end passes 64 bits.
  hostile.sahara.beyondImageRequest = std::make_pair(UINT64_MAX - 3, uint64_t{8});
  AgainstPhone(hostile, [](SaharaClient& client) {
    EXPECT_EQ(client.HelloAndSendImage(), SAHARA_REQUEST_BEYOND_IMAGE);
  });

  const std::string log = capture.StopAndRead();
  EXPECT_EQ(Count(log, "Failed to open Com Port:/nonexistent/ttyUSB9, Error:2"), 1u) << log;
  // Five failed HELLO reads are expected from the silent phone's reset attempts. The retry
  // countdown lines are each checked once below.
  EXPECT_EQ(Count(log, "[ResetStateMachine] Sahara Get Hello Command Failed"), 5u) << log;
  for (const char* line : {"[ResetStateMachine] Retry: 4", "[ResetStateMachine] Retry: 1",
                           "[ResetStateMachine] Retry Done",
                           "[GetChipInfo] Sahara Reset State Machine Fail, SaharaResult: 9",
                           "[GetCmdExEInfo] Sahara Get invalid argument, Info: 0, size: 8",
                           "[HelloAndSendImage] Sahara need overflow DP size "}) {
    // The whole log is printed on failure so the missing or repeated line can be seen.
    EXPECT_EQ(Count(log, line), 1u) << line << "\n" << log;
  }
}

}  // namespace
