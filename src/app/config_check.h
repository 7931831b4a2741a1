#pragma once
// The configuration check of start-up: finds the firmware (a package image in the working
// folder, else the folder itself as a vendor folder), detects the project and reads the
// partition model, before any row exists.
#include <string>

#include "app/dialog_services.h"
#include "config/config_provider.h"

inline constexpr const char* kConfigParsingFailText = "Error, Config Files parsing fail !";

struct ConfigCheckResult {
  bool ok = false;
  std::string errorText;  // for the user (a message box); empty when nothing is to be shown
};

ConfigCheckResult CheckConfig(ConfigProvider& config, ProductChooser& chooser);
