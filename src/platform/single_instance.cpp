#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/base/safe_path.h"

std::string SingleInstanceLockPath(const std::string& name) {
  std::string safe = SafePathComponent(name);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/" + safe + ".lock";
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
