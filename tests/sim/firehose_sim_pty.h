#pragma once
// The Firehose side of the simulated phone alone on a pseudo-terminal, as if the programmer
// were already running: the host opens SlavePath() like the phone's port. Served from its
// own thread once started; the destructor stops and joins it.
#include <atomic>
#include <string>
#include <thread>

#include "sim/firehose_sim_device.h"
#include "sim/pty_pair.h"
#include "sim/sim_link.h"
#include "sim/stop_signal.h"

class FirehoseSimPty {
 public:
  explicit FirehoseSimPty(FirehoseSimConfig config);
  ~FirehoseSimPty();
  FirehoseSimPty(const FirehoseSimPty&) = delete;
  FirehoseSimPty& operator=(const FirehoseSimPty&) = delete;

  // Starts serving. The start-up output goes out at once, and opening a port discards
  // what waits in it: open the host's port first.
  void Start();

  // Fixed at construction: the serving thread closes the pseudo-terminal on a hang-up.
  bool Ok() const { return ok_; }
  const std::string& SlavePath() const { return slavePath_; }
  FirehoseSimDevice& Device() { return device_; }

 private:
  FirehoseSimDevice device_;
  PtyPair pty_;
  std::string slavePath_;
  StopSignal stop_;
  bool ok_ = false;
  SimLink link_;
  std::thread thread_;
};
