#pragma once
// A minimal Sahara host written from the packet table alone, for end-to-end checks of
// the simulator program: on a terminal it restarts the state machine, enters command
// mode and reads the chip's serial number, keeping every packet it received.
#include <cstdint>
#include <string>
#include <vector>

struct SaharaTableExchange {
  bool ok = false;
  std::vector<std::vector<uint8_t>> received;  // HELLO, CMD_READY, CMD_EXEC_RESP, data
};

SaharaTableExchange ReadSerialNumberOver(const std::string& ttyPath, int timeoutMs);
