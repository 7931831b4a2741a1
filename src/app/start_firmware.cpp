#include "app/start_firmware.h"

#include <filesystem>

#include "app/project_detection.h"
#include "config/package_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsageText = "Start zvflashtool with a firmware folder or a .zvpi package file.";

StartFirmwareChoice Refused(const std::string& text) { return {std::nullopt, text}; }

std::optional<fs::path> Resolved(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path.empty() ? fs::path(".") : path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

// A folder is the firmware folder itself. A package file is the package to open in its
// folder: the folder is resolved, the file keeps the name it was given, so that a link to a
// package elsewhere leaves the working folder (the log, the read-backs) where the user named
// it. Any other file is no firmware, and none is taken in its place.
StartFirmwareChoice FirmwareAt(const std::string& argument, const std::string& currentDir) {
  const fs::path given = fs::path(currentDir) / argument;
  std::error_code ec;
  if (fs::is_directory(given, ec)) {
    if (const std::optional<fs::path> folder = Resolved(given)) return {StartFirmware{folder->string(), {}}, {}};
  } else if (fs::is_regular_file(given, ec)) {
    const std::string name = given.filename().string();
    if (!IsPackageFileName(name))
      return Refused(argument + " is neither a firmware folder nor a .zvpi package file.\n" + kUsageText);
    if (const std::optional<fs::path> folder = Resolved(given.parent_path()))
      return {StartFirmware{folder->string(), (*folder / name).string()}, {}};
  }
  return Refused("Cannot open " + argument + ": no such folder or file.\n" + kUsageText);
}

// The user's choice stands even where detection would find no product: the product
// chooser then asks which it is, as it does in a folder of vendor files with another name.
StartFirmwareChoice AskForFolder(const std::string& folder, FirmwareFolderChooser& chooser) {
  const std::optional<std::string> chosen = chooser.ChooseFolder(folder);
  const std::optional<fs::path> resolved = chosen ? Resolved(fs::path(folder) / *chosen) : std::nullopt;
  std::error_code ec;
  if (!resolved || !fs::is_directory(*resolved, ec)) {
    return Refused((folder.empty() ? std::string("The current folder") : folder) +
                   " holds no firmware, and no other folder was chosen.\n" + kUsageText);
  }
  return {StartFirmware{resolved->string(), {}}, {}};
}

}  // namespace

StartFirmwareChoice ChooseStartFirmware(const std::vector<std::string>& paths, const std::string& currentDir,
                                        FirmwareFolderChooser& chooser) {
  if (paths.size() > 1) return Refused(std::string("One firmware folder or package file at a time.\n") + kUsageText);
  StartFirmwareChoice choice{StartFirmware{currentDir, {}}, {}};
  if (!paths.empty()) choice = FirmwareAt(paths.front(), currentDir);
  if (!choice.firmware) return choice;
  const StartFirmware& firmware = *choice.firmware;
  if (!firmware.folder.empty() && (!firmware.package.empty() || HoldsFirmware(firmware.folder))) return choice;
  return AskForFolder(firmware.folder, chooser);
}
