#include "config/package_files.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kPackageExtension = ".zvpi";
}  // namespace

bool IsPackageFileName(std::string_view name) {
  return name.size() > kPackageExtension.size() && name.ends_with(kPackageExtension);
}

std::vector<std::string> PackageFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? "./" : folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (IsPackageFileName(name)) found.push_back(folder + name);
  }
  return found;
}
