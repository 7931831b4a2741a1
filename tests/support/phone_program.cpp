/*
 * Starts the phone program in a temporary folder, takes the first line it prints as its path, and
 * stops it with SIGTERM.
 */
#include "support/phone_program.h"

#include <signal.h>

#include "support/bounded_wait.h"

PhoneProgram::PhoneProgram(const std::string& program, const std::vector<std::string>& args)
    : process_(program, args, dir_.Path(), {}, dir_.Path() / "phone") {
  std::string out;
  // Polls the output until a full first line appears. If the wait gives up, path_ stays empty.
  if (WaitUntil([&] { return (out = process_.Out()).find('\n') != std::string::npos; }))
    path_ = out.substr(0, out.find('\n'));
}

bool PhoneProgram::Terminate() {
  if (process_.Pid() <= 0 || ::kill(process_.Pid(), SIGTERM) != 0) return false;
  return ExitedWith(process_.Wait(), 0);
}
