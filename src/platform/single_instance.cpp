#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/base/safe_path.h"
#include "platform/platform_paths.h"

namespace {

// The user's own folder `dir`, made when missing; false when it cannot be used.
bool UsableOwnFolder(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) return false;
  return access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string SingleInstanceLockPath(const std::string& name) {
  std::string safe = SafePathComponent(name);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/" + safe + ".lock";
  // A folder that only this user can write to: in a shared one, another user could take the
  // name first and keep the tool from starting.
  for (const std::string& own : {DefaultStateDir(), DefaultCacheDir()}) {
    if (UsableOwnFolder(own)) return own + "/" + safe + ".lock";
  }
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return (tmp / (safe + "-" + std::to_string(getuid()) + ".lock")).string();
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) close(fd_);
}

SingleInstanceResult SingleInstanceLock::Acquire(const std::string& lockPath) {
  if (fd_ >= 0) return SINGLE_INSTANCE_ACQUIRED;
  // No symbolic link is followed: in a shared folder it could point the lock anywhere.
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return SINGLE_INSTANCE_ERROR;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? SINGLE_INSTANCE_ALREADY_RUNNING : SINGLE_INSTANCE_ERROR;
  }
  fd_ = fd;
  return SINGLE_INSTANCE_ACQUIRED;
}

SingleInstanceResult AcquireSingleInstance(const std::string& name) {
  // Never destroyed: the lock lives until the process ends.
  static SingleInstanceLock* lock = new SingleInstanceLock();
  static std::mutex mutex;
  std::lock_guard<std::mutex> guard(mutex);
  return lock->Acquire(SingleInstanceLockPath(name));
}
