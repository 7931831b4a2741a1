#pragma once
// A simulated phone of the demo as its USB socket sees it: plugged into the fake device
// tree or not, with the faults the panel gave it for the time it is plugged.
#include <string>

struct DemoFaults {
  bool slowLink = false;
  bool refusesCommand = false;
  bool hangsUp = false;
};

class DemoPhone {
 public:
  virtual ~DemoPhone() = default;
  // The name its socket gives it: "ttyUSBn" or "ttyACMn".
  virtual std::string Tty() const = 0;
  virtual void Plug(const DemoFaults& faults) = 0;
  virtual void Unplug() = 0;
  // True once the plugged phone has reset or hung up: it is leaving its socket.
  virtual bool Left() = 0;
  // What its storage holds where partition `name` lies (every range of it, in order).
  virtual std::string PartitionBytes(const std::string& name) const = 0;
  // Puts `bytes` at the start of partition `name`, as an earlier owner of the phone left them.
  virtual void WritePartition(const std::string& name, const std::string& bytes) = 0;
};
