#pragma once
// A minimal Sahara host written from the packet table alone, for end-to-end checks of
// the simulated phone: a terminal that sends packets as typed and keeps what comes back,
// and the exchange that restarts the state machine, enters command mode and reads the
// chip's serial number.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SaharaTableTerminal {
 public:
  // Opens the terminal raw; the HELLO the phone says when it starts is let in and dropped.
  SaharaTableTerminal(const std::string& path, int timeoutMs);
  ~SaharaTableTerminal();
  SaharaTableTerminal(const SaharaTableTerminal&) = delete;
  SaharaTableTerminal& operator=(const SaharaTableTerminal&) = delete;

  bool Send(const std::vector<uint8_t>& bytes);
  // Exactly `size` bytes, appended to `received`; false when they do not come in time.
  bool Receive(size_t size, std::vector<std::vector<uint8_t>>* received);
  // True when no byte comes within `ms`.
  bool QuietFor(int ms);

 private:
  int fd_;
  int timeoutMs_;
};

struct SaharaTableExchange {
  bool ok = false;
  std::vector<std::vector<uint8_t>> received;  // HELLO, CMD_READY, CMD_EXEC_RESP, data
};

SaharaTableExchange ReadSerialNumberOver(const std::string& ttyPath, int timeoutMs);
