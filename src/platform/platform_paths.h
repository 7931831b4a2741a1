#pragma once
// Where the platform layer finds the system's device tree and keeps its own state. Tests
// point these at fake trees; the tool sets them once at start-up, before any thread runs.
#include <string>

struct PlatformPaths {
  std::string sysRoot = "/sys";  // the kernel's device tree (sysfs)
  std::string devRoot = "/dev";  // where the device nodes live
  std::string stateDir;          // the tool's state folder; empty: DefaultStateDir()
};

// The process's one setting.
PlatformPaths& GlobalPlatformPaths();

// $XDG_STATE_HOME/zvflashtool, else $HOME/.local/state/zvflashtool; empty when neither
// variable is set to an absolute path.
std::string DefaultStateDir();

// $XDG_CACHE_HOME/zvflashtool, else $HOME/.cache/zvflashtool; empty as above.
std::string DefaultCacheDir();

// paths.stateDir, or DefaultStateDir() when it is empty.
std::string EffectiveStateDir(const PlatformPaths& paths);

// The folder of the running program's executable file, or empty when it cannot be told.
std::string ExecutableFolder();
