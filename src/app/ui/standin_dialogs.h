#pragma once
// The partition chooser of a window given none (benchmarks, tests that never choose).
#include "app/dialog_services.h"

// Cancels every choice: the partitions keep the selection the package gave them.
class StandInPartitionChooser : public PartitionChooser {
 public:
  bool ChoosePartitions(int32_t) override { return false; }
};
