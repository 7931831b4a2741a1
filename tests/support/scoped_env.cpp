/*
 * Saves a variable's value, sets or unsets it, and restores it on destruction, calling tzset each
 * time so that a change to TZ takes effect.
 */
#include "support/scoped_env.h"

#include <cstdlib>
#include <ctime>

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  // An absent variable leaves old_ empty, so the destructor unsets it.
  if (const char* old = std::getenv(name)) old_ = old;
  Set(name, value);
}

ScopedEnv::~ScopedEnv() { Set(name_, old_); }

void ScopedEnv::Set(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
  tzset();
}
