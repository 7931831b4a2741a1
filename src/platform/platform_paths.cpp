/*
 * Works out the folders the tool uses. It offers a process-wide PlatformPaths setting, state and
 * cache folders built from XDG variables or HOME, and the executable's folder read through /proc.
 */
#include "platform/platform_paths.h"

#include <cstdlib>
#include <filesystem>

namespace {
constexpr const char* kStateFolderName = "zvflashtool";

// An environment variable that names an absolute folder, or empty.
std::string AbsoluteFolderFromEnv(const char* name) {
  const char* value = std::getenv(name);
  // Relative or empty values count as unset. For example, XDG_STATE_HOME=state falls back to HOME.
  if (value == nullptr || value[0] != '/') return {};
  return value;
}
}  // namespace

PlatformPaths& GlobalPlatformPaths() {
  // A function-local static, built on first call; every call returns the same object.
  static PlatformPaths paths;
  return paths;
}

namespace {

// $<variable>/zvflashtool, else $HOME/<homeFolder>/zvflashtool, else empty.
std::string ToolFolder(const char* variable, const char* homeFolder) {
  std::string base = AbsoluteFolderFromEnv(variable);
  // For example, HOME=/home/u with ".cache" gives "/home/u/.cache/" followed by the folder name.
  if (!base.empty()) return base + "/" + kStateFolderName;
  std::string home = AbsoluteFolderFromEnv("HOME");
  if (!home.empty()) return home + "/" + homeFolder + "/" + kStateFolderName;
  return {};
}

}  // namespace

std::string DefaultStateDir() { return ToolFolder("XDG_STATE_HOME", ".local/state"); }

std::string DefaultCacheDir() { return ToolFolder("XDG_CACHE_HOME", ".cache"); }

std::string EffectiveStateDir(const PlatformPaths& paths) {
  return paths.stateDir.empty() ? DefaultStateDir() : paths.stateDir;
}

std::string ExecutableFolder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Fails where /proc is not mounted or the link cannot be read.
  if (ec) return {};
  return program.parent_path().string();
}
