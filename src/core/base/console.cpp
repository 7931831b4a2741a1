#include "core/base/console.h"

#include <atomic>
#include <iostream>

namespace {
std::atomic<std::ostream*> gOut{nullptr};
std::atomic<std::ostream*> gErr{nullptr};
}  // namespace

std::ostream& ConsoleOut() {
  std::ostream* s = gOut.load();
  return s ? *s : std::cout;
}

std::ostream& ConsoleErr() {
  std::ostream* s = gErr.load();
  return s ? *s : std::cerr;
}

ScopedConsoleCapture::ScopedConsoleCapture() {
  gOut.store(&out_);
  gErr.store(&err_);
}

ScopedConsoleCapture::~ScopedConsoleCapture() {
  gOut.store(nullptr);
  gErr.store(nullptr);
}
