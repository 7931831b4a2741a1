#pragma once
// Several modules report on the process's standard output and standard error instead of
// the run log. They write through these two streams so that tests can read what they say.
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

std::ostream& ConsoleOut();
std::ostream& ConsoleErr();

// Text written from any number of threads, one write at a time.
class LockedTextBuffer : public std::streambuf {
 public:
  std::string Text() const;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  mutable std::mutex lock_;
  std::string text_;
};

// Redirects both console streams to string buffers for its lifetime (tests). Threads that
// write at the same time each get a stream of their own over the shared buffer.
class ScopedConsoleCapture {
 public:
  ScopedConsoleCapture();
  ~ScopedConsoleCapture();
  ScopedConsoleCapture(const ScopedConsoleCapture&) = delete;
  ScopedConsoleCapture& operator=(const ScopedConsoleCapture&) = delete;

  std::string Out() const { return out_.Text(); }
  std::string Err() const { return err_.Text(); }

 private:
  LockedTextBuffer out_;
  LockedTextBuffer err_;
};
