#pragma once
// Lets the user pick one package image when the working folder holds several. The user
// interface supplies the real file dialog; this layer only describes what to ask for.
#include <string>

struct FileDialogRequest {
  std::string defaultExtension;
  std::string filter;       // "description(*.ext)|*.ext||"
  std::string initialPath;  // the dialog opens here
};

class PackageFileChooser {
 public:
  virtual ~PackageFileChooser() = default;
  // The chosen path, or empty when the user cancelled.
  virtual std::string ChooseFile(const FileDialogRequest& request) = 0;
};
