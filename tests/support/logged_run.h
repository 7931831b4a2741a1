#pragma once
// Runs code whose messages go to the process's run log and to the console streams, and
// returns those messages.
#include <functional>
#include <string>

struct LoggedRun {
  bool result = false;
  std::string log;      // the run log's lines as ASCII text, prefixes included
  std::string console;  // the console's output and error streams, in that order
};

LoggedRun RunWithLog(const std::function<bool()>& op);
