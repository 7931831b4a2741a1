#pragma once
// The firmware the tool starts on: the folder or package file it was started with, else
// the current folder; when that holds no firmware, the folder the user chooses. It is
// settled before anything is written, since the run log and the read-backs go into it.
#include <optional>
#include <string>
#include <vector>

// The desktop's folder chooser, seen from the Qt-free side.
class FirmwareFolderChooser {
 public:
  virtual ~FirmwareFolderChooser() = default;
  // The chosen folder, or nullopt when the user cancelled; the chooser opens in `startIn`.
  virtual std::optional<std::string> ChooseFolder(const std::string& startIn) = 0;
};

struct StartFirmware {
  std::string folder;   // absolute, without links or a trailing "/": the working folder
  // The package file the tool was started with: `folder` + "/" + the name it was given (a
  // link stays a link), or empty.
  std::string package;
};

struct StartFirmwareChoice {
  std::optional<StartFirmware> firmware;
  std::string errorText;  // for the user, when there is no firmware to start on
};

// `paths` are the command line's (at most one is taken), relative ones to `currentDir`.
StartFirmwareChoice ChooseStartFirmware(const std::vector<std::string>& paths, const std::string& currentDir,
                                        FirmwareFolderChooser& chooser);
