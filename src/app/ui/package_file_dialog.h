#pragma once
// The file dialog that picks one of several packages in the working folder at start-up.
#include "config/package_file_chooser.h"

class FileDialogPackageChooser : public PackageFileChooser {
 public:
  std::string ChooseFile(const FileDialogRequest& request) override;
};
