#include "core/base/console.h"

#include <atomic>
#include <iostream>

namespace {
std::atomic<std::streambuf*> gOut{nullptr};
std::atomic<std::streambuf*> gErr{nullptr};

// The standard streams may be shared by threads; a captured one is reached through a
// stream of the thread's own, so that no two threads share a stream's state.
std::ostream& Stream(const std::atomic<std::streambuf*>& captured, std::ostream& standard, std::ostream& own) {
  std::streambuf* buffer = captured.load();
  if (buffer == nullptr) return standard;
  if (own.rdbuf() != buffer) own.rdbuf(buffer);
  return own;
}
}  // namespace

std::string LockedTextBuffer::Text() const {
  std::lock_guard<std::mutex> guard(lock_);
  return text_;
}

LockedTextBuffer::int_type LockedTextBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  std::lock_guard<std::mutex> guard(lock_);
  text_ += traits_type::to_char_type(c);
  return c;
}

std::streamsize LockedTextBuffer::xsputn(const char* s, std::streamsize n) {
  std::lock_guard<std::mutex> guard(lock_);
  text_.append(s, static_cast<size_t>(n));
  return n;
}

std::ostream& ConsoleOut() {
  thread_local std::ostream own(nullptr);
  return Stream(gOut, std::cout, own);
}

std::ostream& ConsoleErr() {
  thread_local std::ostream own(nullptr);
  return Stream(gErr, std::cerr, own);
}

ScopedConsoleCapture::ScopedConsoleCapture() {
  gOut.store(&out_);
  gErr.store(&err_);
}

ScopedConsoleCapture::~ScopedConsoleCapture() {
  gOut.store(nullptr);
  gErr.store(nullptr);
}
