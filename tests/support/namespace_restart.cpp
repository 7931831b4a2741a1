/*
 * Reruns the test program inside a new user namespace plus the caller's extra namespace flags. The
 * first run clones a child that maps the current user to root, re-executes the same program with a
 * marker variable set, and waits for its exit status; the rerun sees the marker and either runs
 * here or learns that mapping failed.
 */
#include "support/namespace_restart.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Writes a /proc file with plain system calls: usable in a child that the clone system
// call made, where the sanitizers' wrappers and other threads' locks are not to be touched.
bool RawWrite(const char* path, const char* value, size_t size) {
  const long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = syscall(SYS_write, fd, value, size) == static_cast<long>(size);
  syscall(SYS_close, fd);
  return ok;
}

// Starts this program again inside the new namespaces. Returns the child, or -1 with errno.
pid_t Restart(char** argv, int flags, const std::string& marker) {
  // One id each: root inside the namespace maps to the caller's uid and gid.
  const std::string uidMap = "0 " + std::to_string(getuid()) + " 1";
  const std::string gidMap = "0 " + std::to_string(getgid()) + " 1";
  // Everything the child needs is built before the clone so the child only makes system calls; the
  // marker goes first so it can be swapped for "unmapped", and any inherited marker is dropped.
  std::vector<std::string> environment = {marker + "=1"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with(marker + "=")) environment.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string unmapped = marker + "=unmapped";
  // A clone with no stack works like fork; SIGCHLD lets waitpid collect the child.
  const long pid = syscall(SYS_clone, CLONE_NEWUSER | flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  if (pid != 0) return static_cast<pid_t>(pid);
  // The child gets SIGKILL if the parent dies.
  syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  // setgroups is denied before gid_map is written, as the kernel requires of an unprivileged
  // writer.
  const bool mapped = RawWrite("/proc/self/setgroups", "deny", 4) &&
                      RawWrite("/proc/self/uid_map", uidMap.data(), uidMap.size()) &&
                      RawWrite("/proc/self/gid_map", gidMap.data(), gidMap.size());
  if (!mapped) envp[0] = unmapped.data();
  syscall(SYS_execve, "/proc/self/exe", argv, envp.data());
  syscall(SYS_exit, 127);
  return -1;
}

}  // namespace

NamespaceRestart RestartInNamespaces(char** argv, int flags, const char* marker) {
  NamespaceRestart restart;
  const char* value = std::getenv(marker);
  if (value == nullptr) {
    const pid_t child = Restart(argv, flags, marker);
    if (child > 0) {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      restart.runHere = false;
      // E.g. a child killed by signal 9 reports 137.
      restart.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      return restart;
    }
    restart.unavailable = std::string("clone of a user namespace: ") + std::strerror(errno);
  } else if (std::string_view(value) != "1") {
    restart.unavailable = "the user could not be mapped into the new namespace";
  }
  return restart;
}
