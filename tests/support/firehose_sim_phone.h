#pragma once
// A Firehose client connected over a pseudo-terminal to the Firehose side of the
// simulated phone, with LUNs backed by sparse files in a temporary folder and the waits
// shrunk to a few milliseconds.
#include <memory>
#include <string>

#include "core/base/timing.h"
#include "platform/device_record.h"
#include "platform/serial_port.h"
#include "qualcomm/com_port.h"
#include "qualcomm/firehose_client.h"
#include "sim/firehose_sim_pty.h"

// Sets short waits for the lifetime of the object and restores the previous ones after.
class ShortFirehoseWaits {
 public:
  ShortFirehoseWaits() : saved_(GlobalTiming()) {
    GlobalTiming().portReadTimeoutMs = 20;
    GlobalTiming().firehoseSilenceMs = 20;
    GlobalTiming().firehoseBurstMs = 2000;
    // The phone answers: a loaded machine may take long over a big read, and only a
    // phone that stops talking should end it.
    GlobalTiming().firehoseAnswerMs = 60000;
    GlobalTiming().sleep = [](std::chrono::milliseconds) {};
  }
  ~ShortFirehoseWaits() { GlobalTiming() = saved_; }

 private:
  Timing saved_;
};

class FirehoseSimPhone {
 public:
  // Starts the simulated phone and opens the client's port on it.
  explicit FirehoseSimPhone(FirehoseSimConfig config)
      : sim_(std::move(config)), port_(CreateSerialPort()) {
    record_.devicePath = sim_.SlavePath();
    port_.device = &record_;
    opened_ = sim_.Ok() && port_.Open() == PORT_OK;
    sim_.Start();
    client.port = &port_;
  }

  bool Opened() const { return opened_; }
  FirehoseSimDevice& Device() { return sim_.Device(); }

  // The session's bring-up: start-up output, configure, storage information, features
  // and the project check. The first failing step's result.
  int32_t BringUp() {
    for (auto step : {&FirehoseClient::GetInitInput, &FirehoseClient::SendConfigureCommand,
                      &FirehoseClient::SendGetStorageInfoCommand,
                      &FirehoseClient::SendCheckZVFeatureCommand,
                      &FirehoseClient::SendZVProjectVerifyCommand}) {
      if (const int32_t result = (client.*step)()) return result;
    }
    return FH_SUCCESS;
  }

  FirehoseClient client;

 private:
  FirehoseSimPty sim_;
  DeviceRecord record_;
  ComPort port_;
  bool opened_ = false;
};
