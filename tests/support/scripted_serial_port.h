#pragma once
// A serial port that plays a script: each read takes from the next scripted chunk (an
// empty chunk is one read that times out, an error chunk a failing read), and every
// write is recorded. For protocol tests that need exact bytes and no real time-outs.
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/idle_serial_port.h"

class ScriptedSerialPort : public IdleSerialPort {
 public:
  struct Chunk {
    std::string bytes;
    int error = 0;
  };

  // Shared with the test after the port moved into a ComPort.
  struct Script {
    std::deque<Chunk> reads;
    std::vector<std::string> writes;
    int writeError = 0;
  };

  explicit ScriptedSerialPort(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  int Read(uint8_t* buffer, size_t size, size_t* got) override {
    *got = 0;
    if (script_->reads.empty() || script_->reads.front().bytes.empty()) {
      const bool error = !script_->reads.empty() && script_->reads.front().error != 0;
      const int code = error ? script_->reads.front().error : 0;
      if (!script_->reads.empty()) script_->reads.pop_front();
      // An empty read stands for a read time-out: let a little real time pass.
      if (!error) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return code;
    }
    Chunk& chunk = script_->reads.front();
    *got = std::min(size, chunk.bytes.size());
    std::memcpy(buffer, chunk.bytes.data(), *got);
    chunk.bytes.erase(0, *got);
    if (chunk.bytes.empty()) script_->reads.pop_front();
    return 0;
  }

  int Write(const uint8_t* data, size_t size, size_t* written) override {
    if (script_->writeError != 0) return script_->writeError;
    script_->writes.emplace_back(reinterpret_cast<const char*>(data), size);
    *written = size;
    return 0;
  }

 private:
  std::shared_ptr<Script> script_;
};
