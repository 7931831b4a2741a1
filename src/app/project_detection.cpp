/*
 * Finds which product the firmware is for by trying sources in a fixed order. For a package these
 * are its metadata, its file name, then the enclosing folder; otherwise the working folder. In
 * both cases the folder's project information file comes next, then the folder names, and last a
 * chooser shown to the user. Codes come from names through NormalizeProjectCode and a
 * longest-prefix lookup, and HoldsFirmware makes the name and file checks without parsing any
 * information file.
 */
#include "app/project_detection.h"

#include <filesystem>

#include "config/package_files.h"
#include "core/base/console.h"
#include "core/base/logger.h"
#include "core/base/metadata_info.h"
#include "core/base/split_field.h"
#include "package/rawprogram_config.h"
#include "package/scatter_config.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMinCodeLength = 5;
constexpr size_t kMaxCodeLength = 8;

bool SetProjectByCode(ConfigProvider& config, const std::string& code) {
  // An empty code returns false without a lookup.
  return !code.empty() && config.SetProject(config.GetProjectIdByName(code));
}

// The one ProjectInfo/Project value of the folder's information files, or empty.
std::string ProjectFromInfoFiles(const std::string& folder) {
  MetaDataInfo info;
  info.BaseDir = folder;
  if (!info.ParseAllInfoFiles()) return {};
  std::vector<std::string> values = info.GetInfo(MetaDataInfo::ProjectInfo, MetaDataInfo::Project);
  // None and several are rejected alike, with the count written to the console.
  if (values.size() != 1) {
    ConsoleErr() << "Invalid project count: " << values.size();
    return {};
  }
  return values.front();
}

// A vendor folder: a rawprogram or patch file, or a flash.xml where the MediaTek reader
// looks for it. Read or not, such a file says the user meant this folder as firmware.
bool HoldsVendorDescription(const std::string& folder) {
  std::error_code ec;
  if (fs::is_regular_file(fs::path(folder) / ScatterConfig::kFlashXmlPath, ec)) return true;
  // An error opening or advancing the iterator ends the loop, so an unreadable folder counts as
  // holding no vendor files.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (RawProgramConfig::IsDescriptionFileName(it->path().filename().string())) return true;
  }
  return false;
}

std::string LastComponent(const std::string& path) { return fs::path(path).filename().string(); }
std::string ParentOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// The product whose code is the longest prefix (5 characters at least) of the name's code,
// or 0.
ProjectId ProjectIdFromName(const std::string& name) {
  const std::string code = NormalizeProjectCode(name);
  if (code.size() < kMinCodeLength) return 0;
  // The longest prefix is tried first, so "ABCDEFGH" looks up 8, 7, 6, then 5 characters; stopping
  // at 5 keeps the size_t count from wrapping.
  for (size_t length = code.size(); length >= kMinCodeLength; --length) {
    if (const ProductInfo* row = FindProductByCode(code.substr(0, length))) return row->ProjectId;
  }
  return 0;
}

// The product the folder names name, from the innermost outwards; the vendor tool folders
// "qfil" and "spft" are skipped. 0 when none does.
ProjectId ProjectIdFromFolderNames(std::string path) {
  while (!path.empty()) {
    const std::string name = LastComponent(path);
    if (const ProjectId id = ProjectIdFromName(name)) return id;
    // Only the tool folder names let the search climb; any other unmatched name ends it, so
    // "x/ABCDE_fw/qfil" reaches ABCDE_fw but "x/ABCDE_fw/images" does not.
    if (name != "qfil" && name != "spft") return 0;
    const std::string parent = ParentOf(path);
    // A root is its own parent, which ends the climb.
    if (parent == path) return 0;
    path = parent;
  }
  return 0;
}

bool DetectFromFolderNames(ConfigProvider& config, const std::string& path) {
  if (!config.SetProject(ProjectIdFromFolderNames(path))) return false;
  GlobalLogger.Log(LOG_LEVEL_DETECT, "Detect Project From Path\n");
  return true;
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
    // After the file name fails, the package's folder is searched the way a working folder would
    // be.
    path = ParentOf(path);
  } else {
    // Trailing slashes are trimmed, keeping a lone "/", because a path ending in a slash has an
    // empty last component.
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
  // A field of 8 or more characters is cut from the whole name: "ABCDEFGHIJ_x" gives "ABCDEFGH",
  // while "XYZ12_fw" gives "XYZ12".
  if (field.size() >= kMaxCodeLength) return name.substr(0, kMaxCodeLength);
  return field;
}

bool DetectProjectFromName(ConfigProvider& config, const std::string& name) {
  return config.SetProject(ProjectIdFromName(name));
}

bool HoldsFirmware(const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  // The package lookup is given the folder with one trailing slash.
  if (!PackageFilesIn(folder.back() == '/' ? folder : folder + "/").empty()) return true;
  if (fs::exists(fs::path(folder) / MetaDataInfo().Descriptors[MetaDataInfo::ProjectInfo].FileName, ec)) return true;
  if (HoldsVendorDescription(folder)) return true;
  // Normalised and trimmed so that LastComponent sees the folder's own name, not the empty name
  // after a slash.
  std::string path = fs::path(folder).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return ProjectIdFromFolderNames(path) != 0;
}

bool DetectProject(ConfigProvider& config, ProductChooser& chooser) {
  // A project that is already set returns at once, without the banner.
  if (config.mProjectId != 0) return true;
  if (!DetectWithoutChooser(config)) {
    std::optional<int32_t> chosen = chooser.ChooseProduct();
    if (!chosen) {
      GlobalLogger.Log(LOG_LEVEL_INFO, "Select Project was Cancelled\n");
      return false;
    }
    // The chooser's product is set without checking the result.
    config.SetProject(*chosen);
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "%s", kDottedLine);
  GlobalLogger.Log(LOG_LEVEL_INFO, "Current Project: %s\n", config.mProductName.c_str());
  GlobalLogger.Log(LOG_LEVEL_INFO, "%s", kDottedLine);
  return true;
}
