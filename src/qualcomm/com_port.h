#pragma once
// The phone's USB serial port as the Sahara and Firehose clients see it. Every failure is
// logged here and returned as a PortResult; callers only pass the code on.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/device_record.h"
#include "platform/serial_port.h"

enum PortResult : int32_t {
  PORT_OK = 0,
  PORT_NO_DEVICE = 2,
  PORT_OPEN_FAILED = 3,
  PORT_GET_STATE_FAILED = 4,
  PORT_SET_STATE_FAILED = 5,
  PORT_SET_TIMEOUTS_FAILED = 6,
  PORT_PURGE_FAILED = 7,
  PORT_CLEAR_ERROR_FAILED = 8,
  PORT_READ_FAILED = 9,
  PORT_PURGE_RX_FAILED = 11,
  PORT_PURGE_TX_FAILED = 12,
  PORT_WRITE_FAILED = 13,
  PORT_DATA_LOSS = 14,
};

// The settings the worker gives the port before every run: 115200 baud, 8 data bits,
// no parity, one stop bit; reads wait up to the port read time-out for the first byte,
// writes fail after the port's stall time without progress.
SerialLineSettings ComPortLineSettings();
SerialTimeouts ComPortTimeouts();

class ComPort {
 public:
  ComPort();
  explicit ComPort(std::unique_ptr<SerialPort> port);

  // Opens device->devicePath with `dcb` and `timeouts`. A failure after the path opened
  // closes the port again, so that a failed open never keeps the device held.
  PortResult Open();
  // Reads at most `size` bytes; *got may be smaller, also 0 after the read time-out.
  PortResult Read(uint8_t* buffer, size_t size, size_t* got);
  // The same, waiting at most waitMs for the first byte.
  PortResult Read(uint8_t* buffer, size_t size, size_t* got, uint32_t waitMs);
  // Discards unread input, then writes all of `data` or reports 13 or 14. *written, and
  // the actual count of the data-loss line, count only the bytes that left the device.
  PortResult Write(const uint8_t* data, size_t size, size_t* written);

  SerialTimeouts timeouts;
  SerialLineSettings dcb;  // the line settings (named after Windows' device control block)
  const DeviceRecord* device = nullptr;  // not owned
  // Set by Stop: ends a write under way, whatever the phone's pace. Not owned.
  const std::atomic<bool>* cancel = nullptr;
  // The system port. The session releases it with handle->Close(); closed when
  // !handle->IsOpen().
  std::unique_ptr<SerialPort> handle;
};
