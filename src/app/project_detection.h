#pragma once
// Which product the firmware in the working folder is for: from the package's metadata,
// the package's file name, the folder's project information file, the folder names, and
// at last from the user.
#include <string>

#include "app/dialog_services.h"
#include "config/config_provider.h"

// The separator line that frames the start-up log's sections.
inline constexpr const char* kDottedLine = ".........................................................\n";

// The product code a file or folder name starts with: its first "_"-separated field, or
// its first 8 characters when that field is longer; empty for a name under 5 characters.
std::string NormalizeProjectCode(const std::string& name);
// Sets the product whose code is the longest prefix (5 characters at least) of the name's
// code. False when none matches.
bool DetectProjectFromName(ConfigProvider& config, const std::string& name);
// Whether the folder holds firmware: a package, a project information file, a vendor
// folder's rawprogram, patch or flash.xml file, or a name (its own, or past "qfil" and
// "spft" the one above) that names a product. Reads no file, so it says nothing on the
// console.
bool HoldsFirmware(const std::string& folder);
// Detects the project (nothing to do when one is set). False only when the user cancelled
// the product chooser.
bool DetectProject(ConfigProvider& config, ProductChooser& chooser);
