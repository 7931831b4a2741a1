#pragma once
// Shows a file or a folder to the user in the desktop's own programs.
#include <string>

class FolderOpener {
 public:
  virtual ~FolderOpener() = default;
  // select false: the file opens in its associated program, a folder in the file manager.
  // select true: the file's folder opens with the file selected where the file manager
  // can do that, else just its folder. Failure is silent (false).
  virtual bool Open(const std::string& path, bool select) = 0;
};
