#pragma once
// Linux keeps no record of the USB devices that were once attached, so the tool keeps its
// own: one line per USB instance of a tool device ever seen (its ids, its USB port path and
// its last friendly name), in the file "usb-instances" of the state folder.
#include <string>
#include <vector>

#include "platform/sysfs_devices.h"

struct SeenInstance {
  UsbId id;
  std::string location;      // USB port path, e.g. "1-2.3"
  std::string friendlyName;  // the name it had when last seen
};

class SeenInstanceStore {
 public:
  explicit SeenInstanceStore(std::string stateDir);

  // Every well-formed line of the file, in the order first seen; empty when there is none.
  std::vector<SeenInstance> Load() const;

  // Records `instance`: a new line for a new (ids, location), an updated friendly name for a
  // known one. Writes the file (atomically) only when something changed. False when the
  // instance cannot be recorded (malformed texts, no state folder, a write failure).
  bool Note(const SeenInstance& instance);

  std::string FilePath() const;

 private:
  bool Save(const std::vector<SeenInstance>& instances) const;

  std::string stateDir_;
};
