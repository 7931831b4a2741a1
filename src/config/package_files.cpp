/*
 * Finds package images in a single folder, not its subfolders, by a ".zvpi" ending in any letter
 * case.
 */
#include "config/package_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kPackageExtension = ".zvpi";
}  // namespace

// Firmware is copied from systems whose file names ignore case: "NEW.ZVPI" is a package too.
bool IsPackageFileName(std::string_view name) {
  // The name must have something before the extension, so ".zvpi" alone is not a package.
  if (name.size() <= kPackageExtension.size()) return false;
  const std::string_view extension = name.substr(name.size() - kPackageExtension.size());
  // Only the name's characters are lowercased; the extension constant is already lowercase.
  return std::equal(extension.begin(), extension.end(), kPackageExtension.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::vector<std::string> PackageFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  // An error ends the listing and returns what was found so far; paths are folder plus name, so
  // the folder needs its trailing '/', and an empty folder lists "./" but returns bare names.
  for (fs::directory_iterator it(folder.empty() ? "./" : folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (IsPackageFileName(name)) found.push_back(folder + name);
  }
  return found;
}
