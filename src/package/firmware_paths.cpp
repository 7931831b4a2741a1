/*
 * Gives the result of PathInsideFolder for many names under one folder. The verdict for each
 * folder part of a name is cached, and each file itself gets one no-follow lookup made from a
 * directory descriptor opened once. A name whose leaf is empty, "." or "..", or whose file is a
 * link or cannot be looked at, takes the whole check instead.
 */
#include "package/firmware_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/safe_path.h"

// An empty folder opens the current directory. A failed open leaves -1, and lookups then use lstat
// on folder_ + name.
FirmwarePaths::FirmwarePaths(std::string folder)
    : folder_(std::move(folder)),
      folderFd_(::open(folder_.empty() ? "." : folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

FirmwarePaths::~FirmwarePaths() {
  if (folderFd_ >= 0) ::close(folderFd_);
}

bool FirmwarePaths::NeedsWholeCheck(const std::string& name) const {
  struct stat info {};
  const int looked = folderFd_ >= 0 ? ::fstatat(folderFd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW)
                                    : ::lstat((folder_ + name).c_str(), &info);
  if (looked == 0) return S_ISLNK(info.st_mode);
  // A missing file can still be judged by its folder part alone. Any other failure takes the whole
  // check.
  return errno != ENOENT;
}

std::string FirmwarePaths::Inside(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == ".." || NeedsWholeCheck(name))
    return PathInsideFolder(folder_, name);
  // Every name of a folder part shares its verdict: the part holds no ".." and no link out,
  // or it does.
  const auto [known, added] = folderPartInside_.try_emplace(slash == std::string::npos ? "" : name.substr(0, slash + 1));
  // The first name seen in a part decides the verdict for that part, using its own whole check.
  if (added) return (known->second = !PathInsideFolder(folder_, name).empty()) ? folder_ + name : std::string();
  return known->second ? folder_ + name : std::string();
}
