/*
 * Loads the vendor download library from a path and looks up its ten functions into a
 * FlashToolLibrary table. Each table is cached by canonical path in one process-wide map under a
 * mutex, so loading the same file again returns the same pointer. A file that will not open, or
 * that lacks any function, gives a null table and a message for the user, and nothing is cached.
 * FlashToolLibraryPath chooses the path: the environment variable if it is set, else the lib
 * folder beside the program's folder.
 */
#include "mediatek/flashtool_library.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform_paths.h"
#include "platform/shared_library.h"

namespace {

// A missing symbol leaves its slot null and adds its name to `missing`. Lookups do not stop at the
// first miss, so the message lists every absent function at once.
template <typename Function>
void Resolve(const SharedLibrary& library, const char* name, Function& slot, std::vector<std::string>& missing) {
  slot = reinterpret_cast<Function>(library.Symbol(name));
  if (slot == nullptr) missing.push_back(name);
}

// Expands to use the local names library, table and missing, so it only works inside ResolveAll.
#define FT_RESOLVE(function) Resolve(library, #function, table.function, missing)

// The names of the functions the library lacks; none when all ten were found.
std::vector<std::string> ResolveAll(const SharedLibrary& library, FlashToolLibrary& table) {
  std::vector<std::string> missing;
  FT_RESOLVE(flashtool_env_set_log);
  FT_RESOLVE(flashtool_startup);
  FT_RESOLVE(flashtool_create_session);
  FT_RESOLVE(flashtool_scan_device);
  FT_RESOLVE(flashtool_connect_device);
  FT_RESOLVE(flashtool_enter_mode);
  FT_RESOLVE(flashtool_execute_command);
  FT_RESOLVE(flashtool_get_last_error_msg);
  FT_RESOLVE(flashtool_destroy_session);
  FT_RESOLVE(flashtool_cleanup);
  return missing;
}

#undef FT_RESOLVE

std::string NotLoadedText(const std::string& path, const std::string& reason) {
  return fmt::format(
      "MediaTek phones need the vendor's download library, which this tool does not include, and it cannot be "
      "loaded from {} ({}). Put the vendor's {} there, or name its file in {}.",
      path, reason, kFlashToolLibraryFile, kFlashToolLibraryVariable);
}

std::string IncompleteText(const std::string& path, const std::vector<std::string>& missing) {
  return fmt::format(
      "The MediaTek download library {} lacks {}: it is not the vendor library this tool drives, and no MediaTek "
      "phone can be served with it.",
      path, fmt::join(missing, ", "));
}

// Tables of the libraries loaded so far, by file; they live as long as the process.
struct LoadedLibraries {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<const FlashToolLibrary>> tables;
};

LoadedLibraries& Loaded() {
  // The map and its tables are allocated once and never freed, so the table pointers handed out
  // stay valid during static destruction.
  static LoadedLibraries* loaded = new LoadedLibraries;  // never destroyed: sessions may outlive main
  return *loaded;
}

}  // namespace

FlashToolLoadResult LoadFlashToolLibrary(const std::string& path) {
  std::error_code ec;
  // Canonical keys make "a/../libflashtool.so" and "libflashtool.so" share one table. If
  // canonicalising fails, the raw path is the key.
  std::string key = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) key = path;
  LoadedLibraries& loaded = Loaded();
  // The lock is held through the open and the resolve, so two threads loading the same file end
  // with one table.
  std::lock_guard<std::mutex> guard(loaded.lock);
  if (auto found = loaded.tables.find(key); found != loaded.tables.end()) return {found->second.get(), {}};
  std::string reason;
  const SharedLibrary library = SharedLibrary::Open(path, reason);
  if (!library.Valid()) return {nullptr, NotLoadedText(path, reason)};
  auto table = std::make_unique<FlashToolLibrary>();
  const std::vector<std::string> missing = ResolveAll(library, *table);
  // A refused file is not cached, so a later call tries it again.
  if (!missing.empty()) return {nullptr, IncompleteText(path, missing)};
  const FlashToolLibrary* result = table.get();
  loaded.tables.emplace(key, std::move(table));
  return {result, {}};
}

std::string FlashToolLibraryPath() {
  const char* named = std::getenv(kFlashToolLibraryVariable);
  // An empty variable counts as unset.
  if (named != nullptr && *named != '\0') return named;
  const std::string program = ExecutableFolder();
  if (program.empty()) return kFlashToolLibraryFile;
  // A program folder of "/opt/z/bin" gives "/opt/z/bin/../lib/libflashtool.so", which normalises
  // to "/opt/z/lib/libflashtool.so".
  return (std::filesystem::path(program) / ".." / "lib" / kFlashToolLibraryFile).lexically_normal().string();
}
