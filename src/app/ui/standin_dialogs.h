#pragma once
// Plain dialogs for choosing a product and a battery date, used until the dedicated
// dialogs are built.
#include <QWidget>

#include "app/dialog_services.h"

class StandInProductChooser : public ProductChooser {
 public:
  std::optional<int32_t> ChooseProduct() override;
};

// Cancels every choice: the partitions keep the selection the package gave them.
class StandInPartitionChooser : public PartitionChooser {
 public:
  bool ChoosePartitions(int32_t) override { return false; }
};

class StandInBatteryDateChooser : public BatteryDateChooser {
 public:
  bool ChooseBatteryDate() override;
};
