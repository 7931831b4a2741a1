#pragma once
// A device's output queue as a test scripts it, for the real port on a pseudo-terminal
// (which never holds output back): each look at the queue takes the next answer, the last
// one repeating, and an answer may bring Stop with it.
#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/serial_port.h"

struct OutputQueueAnswer {
  size_t queued = 0;
  int error = 0;      // the look fails with it, as when the device is gone
  bool stop = false;  // Stop arrives at this look
};

class ScriptedOutputQueue {
 public:
  // `stop` is the flag the port watches for Stop.
  explicit ScriptedOutputQueue(std::atomic<bool>* stop) : stop_(stop) {}
  ScriptedOutputQueue(const ScriptedOutputQueue&) = delete;
  ScriptedOutputQueue& operator=(const ScriptedOutputQueue&) = delete;

  // The answers from the next look on; none stands for an empty queue.
  void Play(std::vector<OutputQueueAnswer> answers);
  // For CreateSerialPort; it asks this object, which must outlive the port.
  OutputQueueProbe Probe();

 private:
  int Look(size_t* queued);

  std::atomic<bool>* stop_;
  std::vector<OutputQueueAnswer> answers_;
  size_t looks_ = 0;
};
