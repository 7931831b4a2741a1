#include "platform/single_instance.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

// Forks a process that takes the lock and holds it until it is killed.
pid_t StartHolder(const std::string& lockPath) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    SingleInstanceLock lock;
    char result = static_cast<char>('0' + lock.Acquire(lockPath));
    if (write(ready[1], &result, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char result = 0;
  bool told = read(ready[0], &result, 1) == 1;
  close(ready[0]);
  return told && result == '0' + SINGLE_INSTANCE_ACQUIRED ? pid : -1;
}

TEST(SingleInstanceLock, ASecondProcessIsRefusedUntilTheFirstDies) {
  TempDir dir;
  const std::string path = (dir.Path() / "ZorvaneFlashTool.lock").string();
  pid_t first = StartHolder(path);
  ASSERT_GT(first, 0);

  {
    SingleInstanceLock second;
    EXPECT_EQ(second.Acquire(path), SINGLE_INSTANCE_ALREADY_RUNNING);
    EXPECT_FALSE(second.Held());
  }

  // Killed without a chance to clean up: the kernel still drops the lock.
  kill(first, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  SingleInstanceLock second;
  EXPECT_EQ(second.Acquire(path), SINGLE_INSTANCE_ACQUIRED);
  EXPECT_TRUE(second.Held());
}

TEST(SingleInstanceLock, ReportsALockFileThatCannotBeOpened) {
  TempDir dir;
  SingleInstanceLock lock;
  EXPECT_EQ(lock.Acquire((dir.Path() / "missing" / "x.lock").string()), SINGLE_INSTANCE_ERROR);
  // A link planted in a shared folder is not followed.
  std::string link = (dir.Path() / "planted.lock").string();
  ASSERT_EQ(symlink((dir.Path() / "target").c_str(), link.c_str()), 0);
  EXPECT_EQ(lock.Acquire(link), SINGLE_INSTANCE_ERROR);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "target"));
}

TEST(SingleInstanceLockPath, LivesInTheRuntimeFolderElseInTheTemporaryFolderPerUser) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string savedValue = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(SingleInstanceLockPath("ZorvaneFlashTool"), "/run/user/1000/ZorvaneFlashTool.lock");
  unsetenv("XDG_RUNTIME_DIR");
  std::string fallback = SingleInstanceLockPath("ZorvaneFlashTool");
  EXPECT_EQ(std::filesystem::path(fallback).filename().string(),
            "ZorvaneFlashTool-" + std::to_string(getuid()) + ".lock");
  EXPECT_EQ(std::filesystem::path(fallback).parent_path(), std::filesystem::temp_directory_path());
  if (saved) setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
}

}  // namespace
