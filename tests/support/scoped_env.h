#pragma once
// Sets (or, given nullopt, unsets) an environment variable for the scope and puts the old
// value back; the time-zone rules are read again both times.
#include <optional>
#include <string>

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void Set(const char* name, const std::optional<std::string>& value);
  const char* name_;
  std::optional<std::string> old_;
};
