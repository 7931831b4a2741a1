#include "app/start_firmware.h"

#include <filesystem>

#include "app/project_detection.h"
#include "config/package_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsageText = "Start zvflashtool with a firmware folder or a .zvpi package file.";

StartFirmwareChoice Refused(const std::string& text) { return {std::nullopt, text}; }

std::optional<fs::path> Resolved(const std::string& path, const std::string& currentDir) {
  std::error_code ec;
  fs::path resolved = fs::canonical(fs::path(currentDir) / path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

// A folder is the firmware folder itself; a file is taken for its folder, and a package
// file is the package to open there.
std::optional<StartFirmware> FirmwareAt(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return StartFirmware{path.string(), {}};
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const std::string name = path.filename().string();
  return StartFirmware{path.parent_path().string(), IsPackageFileName(name) ? path.string() : std::string()};
}

// The user's choice stands even where detection would find no product: the product
// chooser then asks which it is, as it does in a folder of vendor files with another name.
StartFirmwareChoice AskForFolder(const std::string& folder, FirmwareFolderChooser& chooser) {
  const std::optional<std::string> chosen = chooser.ChooseFolder(folder);
  const std::optional<fs::path> resolved = chosen ? Resolved(*chosen, folder) : std::nullopt;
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
  std::optional<StartFirmware> firmware;
  if (paths.empty()) {
    if (!currentDir.empty()) firmware = StartFirmware{currentDir, {}};
  } else {
    const std::optional<fs::path> resolved = Resolved(paths.front(), currentDir);
    if (resolved) firmware = FirmwareAt(*resolved);
    if (!firmware) return Refused("Cannot open " + paths.front() + ": no such folder or file.\n" + kUsageText);
  }
  if (firmware && (!firmware->package.empty() || HoldsFirmware(firmware->folder))) return {firmware, {}};
  return AskForFolder(firmware ? firmware->folder : currentDir, chooser);
}
