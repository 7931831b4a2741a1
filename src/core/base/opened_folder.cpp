#include "core/base/opened_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/whole_file.h"

namespace {

// A parent given as "a/b/" is opened as "a/b".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? "." : path;
}

// `fd` is a folder of this user's own.
bool IsOwnFolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) return true;
  errno = S_ISDIR(st.st_mode) ? EPERM : ENOTDIR;
  return false;
}

void CloseKeepingErrno(int fd) {
  const int error = errno;
  if (fd >= 0) ::close(fd);
  errno = error;
}

// Empties the opened folder of its files; false when something in it is a folder.
bool RemoveFilesIn(int fd) {
  DIR* dir = ::fdopendir(fd);  // which closes fd from here on
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  bool onlyFiles = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // unlinkat never follows a link, and refuses a folder.
    if (::unlinkat(fd, entry->d_name, 0) != 0) onlyFiles = false;
  }
  ::closedir(dir);
  return onlyFiles;
}

}  // namespace

OpenedFolder::OpenedFolder(int parentFd, int fd, std::string name, std::string path)
    : parentFd_(parentFd), fd_(fd), name_(std::move(name)), path_(std::move(path)) {}

OpenedFolder::~OpenedFolder() {
  ::close(fd_);
  ::close(parentFd_);
}

std::unique_ptr<OpenedFolder> OpenedFolder::MakeFresh(const std::string& parent, const std::string& name) {
  const int parentFd = ::open(WithoutTrailingSlash(parent).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return nullptr;
  // mkdirat fails on any name that exists, a dangling link included.
  if (::mkdirat(parentFd, name.c_str(), 0700) != 0) {
    CloseKeepingErrno(parentFd);
    return nullptr;
  }
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || !IsOwnFolder(fd)) {
    CloseKeepingErrno(fd);
    CloseKeepingErrno(parentFd);
    return nullptr;
  }
  return std::unique_ptr<OpenedFolder>(new OpenedFolder(parentFd, fd, name, WithoutTrailingSlash(parent) + "/" + name + "/"));
}

int OpenedFolder::CreateExclusive(const std::string& stem, std::string* name) const {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string chars;
    if (!DrawRandomNameChars(&chars)) return -1;
    *name = stem + "." + chars;
    const int fd = ::openat(fd_, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void OpenedFolder::Remove() {
  // AT_REMOVEDIR refuses a link and a folder that is not empty.
  ::unlinkat(parentFd_, name_.c_str(), AT_REMOVEDIR);
}

std::vector<std::string> RemoveLeftoverFolders(const std::string& parent, const std::string& prefix) {
  std::vector<std::string> removed;
  DIR* dir = ::opendir(WithoutTrailingSlash(parent).c_str());
  if (dir == nullptr) return removed;
  const int parentFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // a link or a file: left alone
    if (!IsOwnFolder(fd)) {
      ::close(fd);
      continue;
    }
    if (RemoveFilesIn(fd) && ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0) removed.push_back(name);
  }
  ::closedir(dir);
  return removed;
}
