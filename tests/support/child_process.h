#pragma once
// A program run as a child process, as a person or the system starts it: in a folder of its
// own with some variables of its own, its stdout and stderr in files beside it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A bound for a fault, never a pace: a demo run that flashes and saves a picture takes some
// 12 s under ThreadSanitizer on a quiet machine, and CI runs many such programs at once.
inline constexpr auto kChildPatience = std::chrono::seconds(60);

// Started by the constructor; killed if a test leaves it running. `environment` holds
// "NAME=value" entries in place of the test's own, and bare names the child goes without;
// the first entry for a name wins.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& folder,
          const std::vector<std::string>& environment, const std::filesystem::path& outputs);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  // The wait status once the program ended; nothing when it runs on past kChildPatience.
  std::optional<int> Wait();
  std::string Out() const;
  std::string Err() const;

 private:
  std::string out_;
  std::string err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

bool ExitedWith(const std::optional<int>& status, int code);

// Waits, at most kChildPatience, until the process has a handler of its own for `signal`
// (the window installs the one for SIGTERM once it is up).
bool WaitUntilCatches(const Process& process, int signal);
