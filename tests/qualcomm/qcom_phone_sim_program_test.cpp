// The simulated phone as a program: it prints the pseudo-terminal it serves, the tool's
// Sahara client reads its chip information there, and SIGTERM ends it cleanly.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "qualcomm/sahara_client.h"
#include "support/counting_sleep.h"

extern char** environ;

namespace {

// The first line the program prints, or "" when none comes within the bound.
std::string FirstLine(int fd) {
  std::string line;
  pollfd pfd{fd, POLLIN, 0};
  char c;
  while (::poll(&pfd, 1, 10000) > 0 && ::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

TEST(QcomPhoneSimProgram, ServesSaharaOnThePrintedTerminalUntilTerminated) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {QCOM_PHONE_SIM_PROGRAM, "--sahara-version", "3", "--serial",
                        "0102030405060708", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  const std::string path = FirstLine(out[0]);
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  {
    CountingSleep sleeps;
    GlobalTiming().portReadTimeoutMs = 20;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its first HELLO goes out
    DeviceRecord device;
    device.devicePath = path;
    ComPort port;
    port.device = &device;
    port.timeouts = ComPortTimeouts();
    ASSERT_EQ(port.Open(), PORT_OK);
    SaharaClient client;
    client.port = &port;
    SaharaChipInfo info;
    EXPECT_EQ(client.GetChipInfo(&info), SAHARA_OK);
    EXPECT_EQ(client.version, 3u);
    const uint8_t serial[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(info.serialNumber, serial, 8));
  }
  ::close(out[0]);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
