#pragma once
// A serial port on which every operation succeeds and does nothing: test ports derive from
// it and override only what they play (reads, writes, a failing step).
#include <string>

#include "platform/serial_port.h"

class IdleSerialPort : public SerialPort {
 public:
  int Open(const std::string&) override { return 0; }
  bool IsOpen() const override { return true; }
  int Close() override { return 0; }
  int GetLineSettings(SerialLineSettings*) override { return 0; }
  int SetLineSettings(const SerialLineSettings&) override { return 0; }
  int SetTimeouts(const SerialTimeouts&) override { return 0; }
  int Purge(uint32_t) override { return 0; }
  int ClearError(size_t* queued) override {
    *queued = 0;
    return 0;
  }
  int Read(uint8_t*, size_t, size_t* got) override {
    *got = 0;
    return 0;
  }
  int Write(const uint8_t*, size_t size, size_t* written) override {
    *written = size;
    return 0;
  }
};
