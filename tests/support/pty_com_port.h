#pragma once
// The tool's real port opened on the slave end of a fresh pseudo-terminal; the test
// plays the phone on the master end.
#include <atomic>

#include "platform/device_record.h"
#include "qualcomm/com_port.h"

class PtyComPort {
 public:
  PtyComPort() = default;
  // On a device whose output queue `probe` reports.
  explicit PtyComPort(OutputQueueProbe probe);
  ~PtyComPort();
  PtyComPort(const PtyComPort&) = delete;
  PtyComPort& operator=(const PtyComPort&) = delete;

  // True when the terminal was made and the port opened on it with `timeouts`.
  bool Open(const SerialTimeouts& timeouts, const std::atomic<bool>* cancel = nullptr);
  // The phone vanishes: its end of the terminal is closed.
  void HangUp();

  int master = -1;
  DeviceRecord device;
  ComPort port;
};
