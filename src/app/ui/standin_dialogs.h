#pragma once
// Plain dialogs for choosing a product and a battery date, used until the dedicated
// dialogs are built, and the file dialog that picks one of several packages.
#include <QWidget>

#include "app/dialog_services.h"
#include "core/config/package_file_chooser.h"

class StandInProductChooser : public ProductChooser {
 public:
  std::optional<int32_t> ChooseProduct() override;
};

class StandInBatteryDateChooser : public BatteryDateChooser {
 public:
  bool ChooseBatteryDate() override;
};

class FileDialogPackageChooser : public PackageFileChooser {
 public:
  std::string ChooseFile(const FileDialogRequest& request) override;
};
