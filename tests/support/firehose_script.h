#pragma once
// A Firehose client on a scripted port, with the device documents a test scripts and the
// waits shrunk so that no test sleeps for a real time-out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/timing.h"
#include "qualcomm/com_port.h"
#include "qualcomm/firehose_client.h"
#include "support/scripted_serial_port.h"

inline std::string DeviceDocument(const std::string& element, const std::string& value,
                                  const std::string& extra = "") {
  return std::string(FirehoseClient::kXmlDeclaration) + "\n<data>\n<" + element + " value=\"" +
         value + "\"" + extra + " /></data>";
}
inline std::string Ack() { return DeviceDocument("response", "ACK"); }
inline std::string Nak(const std::string& extra = "") { return DeviceDocument("response", "NAK", extra); }
inline std::string LogDoc(const std::string& value) { return DeviceDocument("log", value); }

// Keeps the process's timing as it was before the test.
class TimingGuard {
 public:
  TimingGuard() : saved_(GlobalTiming()) {}
  ~TimingGuard() { GlobalTiming() = saved_; }

 private:
  Timing saved_;
};

class FirehoseScriptTest : public ::testing::Test {
 protected:
  FirehoseScriptTest()
      : script_(std::make_shared<ScriptedSerialPort::Script>()),
        port_(std::make_unique<ScriptedSerialPort>(script_)) {
    GlobalTiming().firehoseBurstMs = 100;
    GlobalTiming().firehoseSilenceMs = 0;
    GlobalTiming().sleep = [this](std::chrono::milliseconds ms) { sleeps_.push_back(ms.count()); };
    client_.port = &port_;
    for (bool& flag : client_.enabled) flag = true;
  }

  // One burst of device output, read in one piece and followed by silence.
  void Answer(const std::string& text) {
    script_->reads.push_back({text});
    Silence();
  }
  // Bytes that one read returns, with more to come.
  void Chunk(const std::string& text) { script_->reads.push_back({text}); }
  // A read that times out (no bytes).
  void Silence() { script_->reads.push_back({""}); }
  const std::vector<std::string>& Writes() const { return script_->writes; }

  TimingGuard timing_;
  std::shared_ptr<ScriptedSerialPort::Script> script_;
  ComPort port_;
  FirehoseClient client_;
  std::vector<int64_t> sleeps_;
};
