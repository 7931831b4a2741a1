#include "platform/shared_library.h"

#include <dlfcn.h>

#include <mutex>

namespace {
// dlerror keeps one message per thread, but the load and its message must still be paired.
std::mutex& LoaderLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

SharedLibrary SharedLibrary::Open(const std::string& path, std::string& error) {
  std::lock_guard<std::mutex> guard(LoaderLock());
  SharedLibrary library;
  // A name without a slash would be looked up on the system's search path: only the file
  // the caller named is loaded.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  library.handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library.handle_ == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : "cannot be loaded";
  }
  return library;
}

void* SharedLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

