/*
 * Opens and drives the phone's serial port through a SerialPort, with line settings and time-outs
 * taken when the ComPort is built. Open closes any earlier handle, opens the device path and
 * applies the line settings, the cancel flag and the time-outs. It then purges both directions.
 * Read clears the port's error state before each read. Write purges both buffers, writes, and
 * checks both the returned count and what is still queued. Every failed step logs a line and
 * returns its own PortResult.
 */
#include "qualcomm/com_port.h"

#include <algorithm>

#include "core/base/logger.h"
#include "core/base/timing.h"

SerialLineSettings ComPortLineSettings() { return SerialLineSettings{115200, 8, 0, 0}; }

SerialTimeouts ComPortTimeouts() {
  return SerialTimeouts{static_cast<uint32_t>(GlobalTiming().portReadTimeoutMs), 50, 1,
                        static_cast<uint32_t>(GlobalTiming().portWriteStallMs)};
}

ComPort::ComPort() : ComPort(CreateSerialPort()) {}

// The time-outs are read from GlobalTiming once, at construction; later timing changes do not
// reach an existing ComPort.
ComPort::ComPort(std::unique_ptr<SerialPort> port)
    : timeouts(ComPortTimeouts()), dcb(ComPortLineSettings()), handle(std::move(port)) {}

namespace {

// Logs a failed step of Open and releases the port it had opened.
PortResult FailOpen(SerialPort& port, PortResult result, const char* format,
                    const std::string& path, int error) {
  GlobalLogger.Log(LOG_LEVEL_ERROR, format, path.c_str(), error);
  port.Close();
  return result;
}

}  // namespace

PortResult ComPort::Open() {
  if (device == nullptr) return PORT_NO_DEVICE;
  // Any earlier open is closed before the path is opened again.
  handle->Close();
  const std::string& path = device->devicePath;
  if (int error = handle->Open(path)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Failed to open Com Port:%s, Error:%d\n", path.c_str(),
                     error);
    return PORT_OPEN_FAILED;
  }
  SerialLineSettings current;
  if (int error = handle->GetLineSettings(&current)) {
    return FailOpen(*handle, PORT_GET_STATE_FAILED, "Failed to get Com Port State:%s, Error:%d\n",
                    path, error);
  }
  // Only these four fields are replaced; every other setting the port reported stays as it was.
  current.baudRate = dcb.baudRate;
  current.byteSize = dcb.byteSize;
  current.parity = dcb.parity;
  current.stopBits = dcb.stopBits;
  if (int error = handle->SetLineSettings(current)) {
    return FailOpen(*handle, PORT_SET_STATE_FAILED, "Failed to Set Com Port State:%s, Error:%d\n",
                    path, error);
  }
  // The cancel flag is handed to the port before the time-outs, and is passed even when it is
  // null.
  handle->SetCancelFlag(cancel);
  if (int error = handle->SetTimeouts(timeouts)) {
    return FailOpen(*handle, PORT_SET_TIMEOUTS_FAILED,
                    "Failed to Set Com Port Timeouts:%s, Error:%d\n", path, error);
  }
  // Aborts pending transfers and drops buffered bytes in both directions, so nothing left from an
  // earlier session reaches this one.
  const uint32_t all = SERIAL_PURGE_TX_ABORT | SERIAL_PURGE_RX_ABORT | SERIAL_PURGE_TX_CLEAR |
                       SERIAL_PURGE_RX_CLEAR;
  if (int error = handle->Purge(all)) {
    return FailOpen(*handle, PORT_PURGE_FAILED, "Failed to Purge Com Port:%s, Error:%d\n", path,
                    error);
  }
  return PORT_OK;
}

PortResult ComPort::Read(uint8_t* buffer, size_t size, size_t* got) {
  *got = 0;
  size_t queued = 0;
  // The queued count is not used on reads; the call only resets the port's error state.
  if (int error = handle->ClearError(&queued)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Failed to Clear Com Port Error:%d\n", error);
    return PORT_CLEAR_ERROR_FAILED;
  }
  if (int error = handle->Read(buffer, size, got)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Failed to Read from Com Port, Error:%d\n", error);
    return PORT_READ_FAILED;
  }
  return PORT_OK;
}

PortResult ComPort::Read(uint8_t* buffer, size_t size, size_t* got, uint32_t waitMs) {
  // A copy carries the shorter wait; the port gets the member time-outs back after the read,
  // whatever its result.
  SerialTimeouts shorter = timeouts;
  shorter.readTimeoutMs = waitMs;
  handle->SetTimeouts(shorter);
  const PortResult result = Read(buffer, size, got);
  handle->SetTimeouts(timeouts);
  return result;
}

PortResult ComPort::Write(const uint8_t* data, size_t size, size_t* written) {
  *written = 0;
  // Unread input is discarded before each write, so the next read sees only the reply to this
  // write.
  if (int error = handle->Purge(SERIAL_PURGE_RX_CLEAR)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Failed to Purge Com Port Rx, Error:%d\n", error);
    return PORT_PURGE_RX_FAILED;
  }
  if (int error = handle->Purge(SERIAL_PURGE_TX_CLEAR)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Failed to Purge Com Port Tx, Error:%d\n", error);
    return PORT_PURGE_TX_FAILED;
  }
  if (int error = handle->Write(data, size, written)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Failed to Write to Com Port, Error:%d\n", error);
    return PORT_WRITE_FAILED;
  }
  const char* lossFormat = "Data loss when Write to Com Port, acctual: %ld, expect: %ld\n";
  // A short write is reported as data loss rather than as a failed write.
  if (*written < size) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, lossFormat, static_cast<long>(*written),
                     static_cast<long>(size));
    return PORT_DATA_LOSS;
  }
  size_t queued = 0;
  if (int error = handle->ClearError(&queued)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Failed to Clear Com Port Error:%d\n", error);
    return PORT_CLEAR_ERROR_FAILED;
  }
  // Bytes still queued never left. For example, with size 100, written 100 and queued 30, *written
  // becomes 70 and the result is PORT_DATA_LOSS.
  if (queued != 0) {
    *written -= std::min(*written, queued);  // what the device still holds never left
    GlobalLogger.Log(LOG_LEVEL_ERROR, lossFormat, static_cast<long>(*written),
                     static_cast<long>(size));
    return PORT_DATA_LOSS;
  }
  return PORT_OK;
}
