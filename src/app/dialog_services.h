#pragma once
// The dialogs that the window opens, seen from the Qt-free side. The window holds one of
// each; tests hand it their own. A dialog's outcome is an optional or a bool, never a
// framework result code compared with 0.
#include <cstdint>
#include <optional>

// "Choose Product": the last resort of project detection at start-up.
class ProductChooser {
 public:
  virtual ~ProductChooser() = default;
  // The chosen ProjectId; nullopt when the user cancelled or closed the dialog.
  virtual std::optional<int32_t> ChooseProduct() = 0;
};

// The partition selection dialog in one of its modes (flash, read-back and their unsafe
// variants).
class PartitionChooser {
 public:
  virtual ~PartitionChooser() = default;
  // True when OK wrote the selections and the task type; Cancel writes nothing.
  virtual bool ChoosePartitions(int32_t mode) = 0;
};

// The battery manufacture date asked for before an Update Battery Info run.
class BatteryDateChooser {
 public:
  virtual ~BatteryDateChooser() = default;
  // True when the user confirmed a date (stored in the configuration); false cancels the run,
  // and the cancellation is already logged. The dialog opens only while no run is going (the
  // workers read the date while they run): otherwise the answer is false at once.
  virtual bool ChooseBatteryDate() = 0;
};
