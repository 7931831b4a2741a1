#pragma once
// A shared library loaded while the program runs, as a plug-in a third party supplies. It
// stays loaded for the rest of the process: a library may keep threads or state of its own
// past its last call, and code that still points into it must never find it gone.
#include <string>

class SharedLibrary {
 public:
  // Loads the file at `path` with every symbol bound at once, so that a library that cannot
  // work fails here and not at its first call. An invalid library when that fails, with
  // the loader's reason in `error`.
  static SharedLibrary Open(const std::string& path, std::string& error);

  bool Valid() const { return handle_ != nullptr; }
  // The address of the exported symbol `name`, or null when the library has none.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};
