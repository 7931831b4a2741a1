/*
 * Tests the single-instance lock and how its path is chosen. SingleInstanceLock::Acquire answers
 * acquired, already running or error, and a lock held by another process keeps refusing until that
 * process dies, even by SIGKILL. SingleInstanceLockPath picks the first usable folder of the
 * user's own and creates it, falling back to the shared temporary folder with the user id in the
 * file name.
 */
#include "platform/single_instance.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// Forks a process that takes the lock and holds it until it is killed.
pid_t StartHolder(const std::string& lockPath) {
  // A pipe lets the parent wait until the child has tried the lock, so the test does not race the
  // child's Acquire.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    SingleInstanceLock lock;
    // The result goes over as one character, '0' plus its value, and the parent compares with the
    // same encoding.
    char result = static_cast<char>('0' + lock.Acquire(lockPath));
    if (write(ready[1], &result, 1) != 1) _exit(2);
    // The child keeps the lock until a signal kills it.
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
  // Reaping the child makes sure it is gone before the lock is tried again.
  ASSERT_EQ(waitpid(first, &status, 0), first);
  SingleInstanceLock second;
  EXPECT_EQ(second.Acquire(path), SINGLE_INSTANCE_ACQUIRED);
  EXPECT_TRUE(second.Held());
}

TEST(SingleInstanceLock, ReportsALockFileThatCannotBeOpened) {
  TempDir dir;
  SingleInstanceLock lock;
  // A missing parent folder is not created; Acquire reports an error instead.
  EXPECT_EQ(lock.Acquire((dir.Path() / "missing" / "x.lock").string()), SINGLE_INSTANCE_ERROR);
  // A link planted in a shared folder is not followed.
  std::string link = (dir.Path() / "planted.lock").string();
  ASSERT_EQ(symlink((dir.Path() / "target").c_str(), link.c_str()), 0);
  EXPECT_EQ(lock.Acquire(link), SINGLE_INSTANCE_ERROR);
  // The link's target must not exist afterwards, so Acquire did not open the file through the
  // link.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "target"));
}

TEST(SingleInstanceLockPath, LivesInAFolderOfTheUsersOwnBeforeTheSharedTemporaryFolder) {
  TempDir dir;
  const std::string home = (dir.Path() / "home").string();
  const std::string notAFolder = dir.WriteFile("file").string();  // nothing can be made under it
  const std::string tmpName = "ZorvaneFlashTool-" + std::to_string(getuid()) + ".lock";
  using Env = std::optional<std::string>;
  // The order checked: XDG_RUNTIME_DIR used as it is, then XDG_STATE_HOME and HOME's .local/state,
  // then XDG_CACHE_HOME, the last three each with the program's own subfolder. In the cache case,
  // state and home name a plain file, so no folder can be made under them.
  struct Case {
    const char* what;
    Env runtime, state, cache, home;
    std::string path;
  } cases[] = {
      {"runtime folder", "/run/user/1000", Env(), Env(), home, "/run/user/1000/ZorvaneFlashTool.lock"},
      {"state folder", Env(), dir.Slashed() + "state", Env(), home,
       dir.Slashed() + "state/zvflashtool/ZorvaneFlashTool.lock"},
      {"state folder under home", Env(), Env(), Env(), home, home + "/.local/state/zvflashtool/ZorvaneFlashTool.lock"},
      {"cache folder", Env(), notAFolder, dir.Slashed() + "cache", notAFolder,
       dir.Slashed() + "cache/zvflashtool/ZorvaneFlashTool.lock"},
      {"no folder of the user's own", Env(), Env(), Env(), Env(),
       (std::filesystem::temp_directory_path() / tmpName).string()},
  };
  for (const auto& c : cases) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime), state("XDG_STATE_HOME", c.state),
        cache("XDG_CACHE_HOME", c.cache), homeEnv("HOME", c.home);
    const std::string path = SingleInstanceLockPath("ZorvaneFlashTool");
    EXPECT_EQ(path, c.path) << c.what;
    // The folder must exist for every choice except the runtime one, which is used as given.
    if (!c.runtime) {
      EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path).parent_path())) << c.what;
    }
  }
}

}  // namespace
