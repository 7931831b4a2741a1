#include "app/project_detection.h"

#include <filesystem>

#include "core/base/console.h"
#include "core/base/logger.h"
#include "core/base/metadata_info.h"
#include "core/base/split_field.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMinCodeLength = 5;
constexpr size_t kMaxCodeLength = 8;

bool SetProjectByCode(ConfigProvider& config, const std::string& code) {
  return !code.empty() && config.SetProject(config.GetProjectIdByName(code));
}

// The one ProjectInfo/Project value of the folder's information files, or empty.
std::string ProjectFromInfoFiles(const std::string& folder) {
  MetaDataInfo info;
  info.BaseDir = folder;
  if (!info.ParseAllInfoFiles()) return {};
  std::vector<std::string> values = info.GetInfo(MetaDataInfo::ProjectInfo, MetaDataInfo::Project);
  if (values.size() != 1) {
    ConsoleErr() << "Invalid project count: " << values.size();
    return {};
  }
  return values.front();
}

std::string LastComponent(const std::string& path) { return fs::path(path).filename().string(); }
std::string ParentOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// The folder names from the innermost outwards; the vendor tool folders "qfil" and "spft"
// are skipped. True when one of them names a product.
bool DetectFromFolderNames(ConfigProvider& config, std::string path) {
  while (!path.empty()) {
    const std::string name = LastComponent(path);
    if (DetectProjectFromName(config, name)) {
      GlobalLogger.Log(LOG_LEVEL_DETECT, "Detect Project From Path\n");
      return true;
    }
    if (name != "qfil" && name != "spft") return false;
    const std::string parent = ParentOf(path);
    if (parent == path) return false;
    path = parent;
  }
  return false;
}

// Every source but the chooser, in order; true when one named a product.
bool DetectWithoutChooser(ConfigProvider& config) {
  std::string path;
  if (config.mImageType == IMAGE_TYPE_PACKAGE) {
    path = config.mImagePath;
    if (SetProjectByCode(config, config.GetImageProject())) {
      GlobalLogger.Log(LOG_LEVEL_DETECT, "Detect Project From Package\n");
      return true;
    }
    if (path.empty()) return false;
    if (DetectProjectFromName(config, LastComponent(path))) {
      GlobalLogger.Log(LOG_LEVEL_DETECT, "Detect Project From File\n");
      return true;
    }
    path = ParentOf(path);
  } else {
    path = config.mWorkDir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
  }
  if (path.empty()) return false;
  if (SetProjectByCode(config, ProjectFromInfoFiles(path))) {
    GlobalLogger.Log(LOG_LEVEL_DETECT, "Detect Project From Project Info Config File\n");
    return true;
  }
  return DetectFromFolderNames(config, path);
}

}  // namespace

std::string NormalizeProjectCode(const std::string& name) {
  if (name.size() < kMinCodeLength) return {};
  std::string field = SplitField(name, "_", 0);
  if (field.size() >= kMaxCodeLength) return name.substr(0, kMaxCodeLength);
  return field;
}

bool DetectProjectFromName(ConfigProvider& config, const std::string& name) {
  if (name.empty()) return false;
  const std::string code = NormalizeProjectCode(name);
  if (code.size() < kMinCodeLength) return false;
  for (size_t length = code.size(); length >= kMinCodeLength; --length) {
    if (SetProjectByCode(config, code.substr(0, length))) return true;
  }
  return false;
}

bool DetectProject(ConfigProvider& config, ProductChooser& chooser) {
  if (config.mProjectId != 0) return true;
  if (!DetectWithoutChooser(config)) {
    std::optional<int32_t> chosen = chooser.ChooseProduct();
    if (!chosen) {
      GlobalLogger.Log(LOG_LEVEL_INFO, "Select Project was Cancelled\n");
      return false;
    }
    config.SetProject(*chosen);
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "%s", kDottedLine);
  GlobalLogger.Log(LOG_LEVEL_INFO, "Current Project: %s\n", config.mProductName.c_str());
  GlobalLogger.Log(LOG_LEVEL_INFO, "%s", kDottedLine);
  return true;
}
