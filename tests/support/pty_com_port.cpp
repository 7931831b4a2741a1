/*
 * Opens a fresh pseudo-terminal, gives the slave's path to the port through device, and keeps only
 * the master descriptor, which HangUp closes once; the destructor closes the port before hanging
 * up.
 */
#include "support/pty_com_port.h"

#include <pty.h>
#include <unistd.h>

#include <utility>

PtyComPort::PtyComPort(OutputQueueProbe probe) : port(CreateSerialPort(std::move(probe))) {}

PtyComPort::~PtyComPort() {
  port.handle->Close();
  HangUp();
}

bool PtyComPort::Open(const SerialTimeouts& timeouts, const std::atomic<bool>* cancel) {
  char name[128] = {};
  int slave = -1;
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
  ::close(slave);
  device.devicePath = name;
  port.device = &device;
  port.timeouts = timeouts;
  port.cancel = cancel;
  return port.Open() == PORT_OK;
}

void PtyComPort::HangUp() {
  if (master >= 0) ::close(master);
  master = -1;
}
