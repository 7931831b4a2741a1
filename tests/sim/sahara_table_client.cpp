/*
 * Opens a serial terminal raw, lets the phone's start-up HELLO arrive and discards it, then runs
 * one fixed Sahara exchange. The exchange resets the state machine and reads the fresh 48-byte
 * HELLO. It answers with a HELLO_RESP that echoes two of its words and asks for command mode, then
 * reads the 8-byte CMD_READY. It executes command 1, reads its 16-byte response, and reads as many
 * data bytes as that response states. Each packet is appended to `received` in arrival order, and
 * `ok` is set only after all four have come.
 */
#include "sim/sahara_table_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "sim/sahara_packets.h"

using namespace sim_sahara;

SaharaTableTerminal::SaharaTableTerminal(const std::string& path, int timeoutMs)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)), timeoutMs_(timeoutMs) {
  termios tio{};
  // A failed open leaves fd_ negative, and Send, Receive and QuietFor then return false.
  if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0) return;
  // Raw mode passes every byte through unaltered, with no echo, line editing or character
  // translation.
  cfmakeraw(&tio);
  ::tcsetattr(fd_, TCSANOW, &tio);
  // The phone says HELLO once when it starts, whether anyone listens or not: let that
  // one arrive and drop it, then restart the state machine for a HELLO of our own.
  pollfd pfd{fd_, POLLIN, 0};
  ::poll(&pfd, 1, 200);
  ::usleep(20000);
  ::tcflush(fd_, TCIFLUSH);
}

SaharaTableTerminal::~SaharaTableTerminal() {
  if (fd_ >= 0) ::close(fd_);
}

bool SaharaTableTerminal::Send(const std::vector<uint8_t>& bytes) {
  return fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Each read waits up to timeoutMs for more bytes, so the time-out bounds each pause rather than
// the whole packet. The packet is appended only once complete, so `received` never holds a partial
// one.
bool SaharaTableTerminal::Receive(size_t size, std::vector<std::vector<uint8_t>>* received) {
  std::vector<uint8_t> packet(size);
  for (size_t done = 0; done < size;) {
    pollfd pfd{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&pfd, 1, timeoutMs_) <= 0) return false;
    const ssize_t n = ::read(fd_, packet.data() + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  received->push_back(packet);
  return true;
}

// A poll error or an unopened terminal gives false, as arriving bytes do.
bool SaharaTableTerminal::QuietFor(int ms) {
  pollfd pfd{fd_, POLLIN, 0};
  return fd_ >= 0 && ::poll(&pfd, 1, ms) == 0;
}

SaharaTableExchange ReadSerialNumberOver(const std::string& ttyPath, int timeoutMs) {
  SaharaTableExchange exchange;
  SaharaTableTerminal tty(ttyPath, timeoutMs);
  auto& got = exchange.received;
  // The reset makes the phone send a new HELLO, which is the 48 bytes read here.
  if (!tty.Send(Words({kResetStateMachine, kResetLength})) || !tty.Receive(48, &got)) return exchange;
  // Element 0 exists, because the exchange starts with an empty list and the Receive above
  // succeeded.
  const uint8_t* hello = got[0].data();
  std::vector<uint8_t> response =
      Words({kHelloResp, kHelloRespLength, U32(hello + 8), U32(hello + 12), 0, kModeCommand, 1, 2, 3, 4, 5, 6});
  if (!tty.Send(response) || !tty.Receive(8, &got)) return exchange;
  if (!tty.Send(Words({kCmdExec, kCmdExecLength, 1})) || !tty.Receive(16, &got)) return exchange;
  // Element 2 is the CMD_EXEC_RESP; if its word at byte 12 holds 16, the last Receive waits for 16
  // bytes.
  const uint32_t dataLength = U32(got[2].data() + 12);
  if (!tty.Send(Words({kCmdExecData, kCmdExecDataLength, 1})) || !tty.Receive(dataLength, &got))
    return exchange;
  exchange.ok = true;
  return exchange;
}
