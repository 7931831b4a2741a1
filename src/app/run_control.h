#pragma once
// Start and Stop of every row, as the main window's commands see them (the device manager
// behind it).
#include <cstdint>

class RunControl {
 public:
  virtual ~RunControl() = default;
  virtual int32_t State() const = 0;  // RunState
  // From idle to running; false in any other state.
  virtual bool Start() = 0;
  // From running to stopping; false in any other state.
  virtual bool Stop() = 0;
};
