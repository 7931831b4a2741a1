#pragma once
// A symbolic link planted where the tool will write (as someone who can write a shared
// folder could), pointing at a file outside that folder. The outside file must keep its
// bytes whatever the tool does; the name must end up as the tool's own file or be gone.
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

class PlantedLink {
 public:
  explicit PlantedLink(std::filesystem::path at);

  const std::filesystem::path& At() const { return at_; }
  // The outside file still holds exactly what it held.
  bool OutsideUntouched() const;
  // The link is gone: nothing, or a regular file of the tool's own, is at its name.
  bool Replaced() const;

 private:
  TempDir outside_;
  std::filesystem::path at_;
  std::filesystem::path target_;
};
