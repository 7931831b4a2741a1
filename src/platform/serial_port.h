#pragma once
// The system's serial facility: one tty opened for exclusive, raw, synchronous use.
// Every operation returns 0 or the system error code (errno) of the step that failed,
// so that the caller can log it and map it to its own result code.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Line settings in the usual serial terms. parity: 0 none, 1 odd, 2 even;
// stopBits: 0 one stop bit, 2 two stop bits.
struct SerialLineSettings {
  uint32_t baudRate = 0;
  uint8_t byteSize = 0;
  uint8_t parity = 0;
  uint8_t stopBits = 0;
};

// readTimeoutMs: a read returns at once with whatever is buffered, waits up to this
// long for the first byte when nothing is, and returns 0 bytes after it.
// writeConstantMs and writePerByteMs are the driver's nominal write allowance; what ends
// a write is writeStallMs without a single byte moving (a large piece on a slow but
// working link may take long, a stalled peer must not hold the caller for minutes);
// a writeStallMs of 0 stands for writeConstantMs.
struct SerialTimeouts {
  uint32_t readTimeoutMs = 0;
  uint32_t writeConstantMs = 0;
  uint32_t writePerByteMs = 0;
  uint32_t writeStallMs = 0;
};

enum SerialPurge : uint32_t {
  SERIAL_PURGE_TX_ABORT = 0x1,
  SERIAL_PURGE_RX_ABORT = 0x2,
  SERIAL_PURGE_TX_CLEAR = 0x4,
  SERIAL_PURGE_RX_CLEAR = 0x8,
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens an existing tty for exclusive use; the port must be closed.
  virtual int Open(const std::string& path) = 0;
  virtual bool IsOpen() const = 0;
  // Releases the port; closing a port that is not open does nothing and succeeds.
  virtual int Close() = 0;

  // Reads the driver's current settings (kept for the next SetLineSettings).
  virtual int GetLineSettings(SerialLineSettings* settings) = 0;
  // Applies raw mode with the given settings: no echo, no character translation, no flow
  // control, receiver on, modem lines ignored and DTR dropped where the device has them.
  virtual int SetLineSettings(const SerialLineSettings& settings) = 0;
  virtual int SetTimeouts(const SerialTimeouts& timeouts) = 0;
  // Discards pending input and/or output as the SerialPurge flags say.
  virtual int Purge(uint32_t flags) = 0;
  // Reports how many bytes still wait in the output queue; despite its name it clears
  // nothing (a Linux port keeps no error state to clear).
  virtual int ClearError(size_t* outputQueued) = 0;

  // Reads at most size bytes; *got may be 0 after the read time-out. A hang-up fails.
  virtual int Read(uint8_t* buffer, size_t size, size_t* got) = 0;
  // Writes until every byte is out or no byte has moved for writeStallMs, then waits,
  // bounded the same way, for the output queue to drain. *written counts only the bytes
  // that left the device: however the write ends (a stall, Stop, the device gone, while
  // sending or while draining), what the device still held is not counted.
  virtual int Write(const uint8_t* data, size_t size, size_t* written) = 0;
  // A flag that, once set, ends a write still sending at its next wake (ECANCELED),
  // whatever the peer's pace: a write that waits for room wakes at least every 50 ms.
  // The flag must outlive the port's use of it. Ports that never wait ignore it.
  virtual void SetCancelFlag(const std::atomic<bool>* flag) { (void)flag; }
};

// How many bytes the device still holds for output: 0 or the errno of the query. Tests
// stand one in for a device whose queue drains slowly, never, or vanishes with it.
using OutputQueueProbe = std::function<int(size_t* queued)>;

// The termios implementation; without a probe it asks the device (TIOCOUTQ).
std::unique_ptr<SerialPort> CreateSerialPort(OutputQueueProbe probe = nullptr);
