#pragma once
// Only one copy of the tool may run per user. The rule is an exclusive flock on a lock
// file: the kernel drops it when the process dies in whatever way, so a crashed copy never
// blocks the next start.
#include <string>

inline constexpr const char* kSingleInstanceName = "ZorvaneFlashTool";

enum SingleInstanceResult : int {
  SINGLE_INSTANCE_ACQUIRED = 0,
  SINGLE_INSTANCE_ALREADY_RUNNING = 1,  // another process holds the lock
  SINGLE_INSTANCE_ERROR = 2,            // the lock file cannot be opened or locked
};

// "<$XDG_RUNTIME_DIR>/<name>.lock"; without that folder the same name in the user's state
// folder, else in the user's cache folder (made when missing); only when neither can be
// used "<temporary folder>/<name>-<uid>.lock" (the temporary folder is shared, so the name
// carries the user).
std::string SingleInstanceLockPath(const std::string& name);

class SingleInstanceLock {
 public:
  SingleInstanceLock() = default;
  ~SingleInstanceLock();  // releases the lock
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  SingleInstanceResult Acquire(const std::string& lockPath);
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Takes the lock of `name` for the rest of the process's life (repeated calls in the same
// process answer SINGLE_INSTANCE_ACQUIRED once the lock is held).
SingleInstanceResult AcquireSingleInstance(const std::string& name = kSingleInstanceName);
