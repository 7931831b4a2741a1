#pragma once
// PathInsideFolder for the many file names of one firmware description: the folder part
// of each name is checked once, and each name then costs one look at the file itself (a
// file that is a link, or that cannot be looked at, takes the whole check). Tens of
// thousands of program elements would otherwise resolve the folder's whole path each.
#include <string>
#include <unordered_map>

class FirmwarePaths {
 public:
  explicit FirmwarePaths(std::string folder);
  ~FirmwarePaths();
  FirmwarePaths(const FirmwarePaths&) = delete;
  FirmwarePaths& operator=(const FirmwarePaths&) = delete;

  // The same result as PathInsideFolder(folder, name).
  std::string Inside(const std::string& name);

 private:
  // Whether the file itself needs the whole check: it is a link, or looking at it failed
  // for another reason than its absence (a name too long, a part that is no folder).
  bool NeedsWholeCheck(const std::string& name) const;

  std::string folder_;
  int folderFd_;  // names are looked up from here, not from the root; -1: from the path
  std::unordered_map<std::string, bool> folderPartInside_;  // "sub/dir/" -> stays inside
};
