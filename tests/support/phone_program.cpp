#include "support/phone_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// The first line the program prints, or "" when none comes within the bound.
std::string FirstLine(int fd) {
  std::string line;
  pollfd ready{fd, POLLIN, 0};
  char c;
  while (::poll(&ready, 1, 10000) > 0 && ::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return "";
}
}  // namespace

PhoneProgram::PhoneProgram(const std::string& program, std::vector<std::string> args) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  errors_ = err[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (pid_ != 0) path_ = FirstLine(out[0]);
  ::close(out[0]);
}

PhoneProgram::~PhoneProgram() {
  if (errors_ >= 0) ::close(errors_);
  if (pid_ == 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool PhoneProgram::Terminate() {
  if (pid_ == 0 || ::kill(pid_, SIGTERM) != 0) return false;
  int status = 0;
  const bool ended = ::waitpid(pid_, &status, 0) == pid_;
  pid_ = 0;
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string PhoneProgram::Errors() {
  std::string text;
  char buffer[4096];
  for (ssize_t n; errors_ >= 0 && (n = ::read(errors_, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}
