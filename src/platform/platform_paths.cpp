#include "platform/platform_paths.h"

#include <cstdlib>

namespace {
constexpr const char* kStateFolderName = "zvflashtool";

// An environment variable that names an absolute folder, or empty.
std::string AbsoluteFolderFromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}
}  // namespace

PlatformPaths& GlobalPlatformPaths() {
  static PlatformPaths paths;
  return paths;
}

std::string DefaultStateDir() {
  std::string base = AbsoluteFolderFromEnv("XDG_STATE_HOME");
  if (!base.empty()) return base + "/" + kStateFolderName;
  std::string home = AbsoluteFolderFromEnv("HOME");
  if (!home.empty()) return home + "/.local/state/" + kStateFolderName;
  return {};
}

std::string EffectiveStateDir(const PlatformPaths& paths) {
  return paths.stateDir.empty() ? DefaultStateDir() : paths.stateDir;
}
