#pragma once
// The desktop's folder dialog that asks for the firmware folder when the tool was started
// where there is none.
#include "app/start_firmware.h"

inline constexpr const char* kFirmwareFolderDialogTitle = "Choose the firmware folder";

class FolderDialogFirmwareChooser : public FirmwareFolderChooser {
 public:
  std::optional<std::string> ChooseFolder(const std::string& startIn) override;
};
