#pragma once
// Several modules report on the process's standard output and standard error instead of
// the run log. They write through these two streams so that tests can read what they say.
#include <ostream>
#include <sstream>

std::ostream& ConsoleOut();
std::ostream& ConsoleErr();

// Redirects both console streams to string buffers for its lifetime (tests).
class ScopedConsoleCapture {
 public:
  ScopedConsoleCapture();
  ~ScopedConsoleCapture();
  ScopedConsoleCapture(const ScopedConsoleCapture&) = delete;
  ScopedConsoleCapture& operator=(const ScopedConsoleCapture&) = delete;

  std::string Out() const { return out_.str(); }
  std::string Err() const { return err_.str(); }

 private:
  std::ostringstream out_;
  std::ostringstream err_;
};
