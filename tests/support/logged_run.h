#pragma once
// Runs code whose messages go to the process's run log, and returns those messages. The
// run log can be started only once per process, so the code runs in a child process with
// a fresh log file; what it writes to the console streams is returned too.
#include <functional>
#include <string>

struct LoggedRun {
  bool result = false;
  std::string log;      // the run log's lines as ASCII text, prefixes included
  std::string console;  // the console's output and error streams, in that order
};

// `op` must not use gtest assertions: they would be lost with the child. A child that
// dies (sanitizer report, signal) is reported as a test failure.
LoggedRun RunWithLog(const std::function<bool()>& op);
