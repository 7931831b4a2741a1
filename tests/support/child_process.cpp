/*
 * Starts a program with fork and execve in a given folder. Its environment is the test's own,
 * overridden by the caller's entries, and its stdout and stderr go to "<outputs>.out" and
 * "<outputs>.err". Wait polls without blocking for at most kChildPatience and keeps the status, so
 * the destructor kills and reaps only a child not yet reaped. Catches reads the SigCgt mask under
 * /proc to tell when the child has installed a handler.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>
#include <thread>

#include "support/qcom_session_fixture.h"

extern char** environ;

namespace {

// The test's own environment with `environment`'s variables in place of those it names; a
// bare name (no "=") takes the variable out, and the first entry for a name wins.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& environment) {
  std::vector<std::string> strings;
  std::set<std::string> named;
  for (const std::string& own : environment) {
    const size_t equals = own.find('=');
    // With {"HOME=/a", "LANG", "HOME=/b"}, HOME=/a is kept. LANG is only named, so it is dropped
    // from the inherited set. The second HOME is skipped because HOME is already named.
    if (named.insert(own.substr(0, equals)).second && equals != std::string::npos) strings.push_back(own);
  }
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (named.count(entry.substr(0, entry.find('='))) == 0) strings.push_back(entry);
  }
  return strings;
}

// The pointers point into `strings`' buffers, so they stay valid only while those strings live
// unchanged. The final null ends the array as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Whether the process has a handler of its own for `signal` (its SigCgt mask says so).
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // SigCgt is a hex mask with bit n-1 for signal n: SIGTERM (15) is bit 14. An unreadable file,
    // as for a reaped process, gives false.
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::filesystem::path& folder, const std::vector<std::string>& environment,
                 const std::filesystem::path& outputs)
    : out_(outputs.string() + ".out"), err_(outputs.string() + ".err") {
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = ChildEnvironment(environment);
  std::vector<char*> argv = Pointers(argStrings);
  std::vector<char*> envp = Pointers(envStrings);
  // dup2 gives the child copies without close-on-exec, so stdout and stderr survive execve while
  // these originals close.
  const int outFd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int errFd = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string dir = folder.string();
  // Every vector is built before the fork, so the child only calls chdir, dup2, execve and _exit.
  pid_ = ::fork();
  if (pid_ == 0) {
    // Status 126 marks a folder that could not be entered, and 127 an execve that failed. execve
    // does not search PATH, so `program` must be a path.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outFd);
  ::close(errFd);
}

Process::~Process() {
  // A child already reaped by Wait is not signalled again.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

std::optional<int> Process::Wait() {
  const auto until = std::chrono::steady_clock::now() + kChildPatience;
  while (!status_ && std::chrono::steady_clock::now() < until) {
    int status = 0;
    // The status is stored once reaped, so later calls return it without waiting.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::string Process::Out() const { return FileText(out_); }
std::string Process::Err() const { return FileText(err_); }

bool ExitedWith(const std::optional<int>& status, int code) {
  // False when no status came or the child died from a signal.
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

bool WaitUntilCatches(const Process& process, int signal) {
  const auto until = std::chrono::steady_clock::now() + kChildPatience;
  // The mask is read again every 20 ms, until the handler appears or the patience runs out.
  while (!Catches(process.Pid(), signal)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
