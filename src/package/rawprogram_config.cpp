/*
 * Builds the partition table and patch list from rawprogram and patch XML, either loose files in
 * the image folder or a text held in memory. For files, CheckAllFileExist must run first: it
 * picks, per kind, one merged file or the full set of per-LUN files and records the choice in
 * RawProgramMode and PatchMode. ReadAllConfigFile then loads every chosen document before parsing
 * any. Each document goes through ParseDocument, which groups program elements under one entry per
 * label using EntryOf's lazily built label map, and appends every patch element to PatchList.
 * Every file name is prefixed with Directory(), taken from ImageDirectory.
 */
#include "package/rawprogram_config.h"

#include <fmt/printf.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "core/base/console.h"
#include "core/base/file_name_case.h"
#include "core/base/logger.h"
#include "package/firmware_paths.h"

namespace {
using Documents = std::vector<std::unique_ptr<tinyxml2::XMLDocument>>;

// Texts of the two document types as ReadConfigFromBuf reports them.
struct BufferTexts {
  // Each field is a printf format or plain text; parseFailed takes the function name and the
  // tinyxml2 error code, failed takes only the function name.
  const char* parseFailed;
  const char* start;
  const char* done;
  const char* failed;
};
constexpr BufferTexts kRawProgramTexts = {
    "[%s] Error, Parsing RawProgram Xml Buffer failed: %d\n", "Parsing RawProgram to Partition table...\n",
    "Parsing RawProgram to Partition table successfully\n",
    "[%s] Error, Parsing rawprogram to partition table failed\n"};
constexpr BufferTexts kPatchTexts = {"[%s] Error, Parsing Patch Xml Buffer failed: %d\n",
                                     "Parsing Patch to Patch List...\n", "Parsing Patch to Patch List successfully\n",
                                     "[%s] Error, Parsing Patch to Patch List failed\n"};
}  // namespace

RawProgramConfig::RawProgramConfig()
    : MergedRawProgramNames{"", "rawprogram_unsparse_all.xml", "rawprogram_unsparse_all_no_persist.xml"},
      Lun0RawProgramNames{"rawprogram0.xml", "rawprogram_unsparse0.xml", "rawprogram_unsparse0_no_persist.xml"},
      MergedPatchName("patch_all.xml"),
      BootPartitionName("xbl_a") {
  // The names are chosen once, here: with the default NamingVariant of 2 the merged name is
  // "rawprogram_unsparse_all.xml"'s no-persist form and LUN 0 reads
  // "rawprogram_unsparse0_no_persist.xml". Changing NamingVariant later does not rename anything.
  MergedRawProgramName = MergedRawProgramNames[NamingVariant];
  RawProgramFileNames[0] = Lun0RawProgramNames[NamingVariant];
  // LUNs 1 to 5 always use the plain "rawprogramN.xml" form; only LUN 0 follows the variant.
  for (int i = 1; i < kLunCount; ++i) RawProgramFileNames[i] = "rawprogram" + std::to_string(i) + ".xml";
  for (int i = 0; i < kLunCount; ++i) PatchFileNames[i] = "patch" + std::to_string(i) + ".xml";
}

// With no ImageDirectory the names are used bare, so they resolve against the working directory.
std::string RawProgramConfig::Directory() const { return ImageDirectory ? *ImageDirectory : std::string(); }

// A directory of that name counts as well: only the name is looked for here.
bool RawProgramConfig::FileExists(const std::string& name) const {
  // The error_code overload makes an unreadable path count as absent instead of throwing.
  std::error_code ec;
  return std::filesystem::exists(Directory() + name, ec);
}

// The merged file wins outright. Otherwise all kLunCount per-LUN files must exist; the first
// missing one stops the search with Unknown, after a hint about a name that differs only in case,
// if there is one.
ConfigFileMode RawProgramConfig::FindFiles(const std::string& merged,
                                           const std::array<std::string, kLunCount>& perLun, const char* kind) {
  if (FileExists(merged)) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "%s found\n", merged.c_str());
    return ConfigFileMode::Merge;
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "%s not found, find each partition %s config...\n", merged.c_str(), kind);
  for (const std::string& name : perLun) {
    if (!FileExists(name)) {
      GlobalLogger.Log(LOG_LEVEL_INFO, "%s not found\n", name.c_str());
      std::string hint = CaseVariantHint(Directory(), name);
      if (!hint.empty()) GlobalLogger.Log(LOG_LEVEL_ERROR, "%s", hint.c_str());
      return ConfigFileMode::Unknown;
    }
    GlobalLogger.Log(LOG_LEVEL_INFO, "%s found\n", name.c_str());
  }
  return ConfigFileMode::Separate;
}

bool RawProgramConfig::CheckAllFileExist() {
  // Patches are only looked for once rawprogram files are found; on that early return PatchMode
  // keeps whatever value it had.
  RawProgramMode = FindFiles(MergedRawProgramName, RawProgramFileNames, "rawprogram");
  if (RawProgramMode == ConfigFileMode::Unknown) return false;
  PatchMode = FindFiles(MergedPatchName, PatchFileNames, "patch");
  return PatchMode != ConfigFileMode::Unknown;
}

bool RawProgramConfig::LoadDocuments(ConfigFileMode mode, const std::string& merged,
                                     const std::array<std::string, kLunCount>& perLun, const char* kind,
                                     Documents& docs, std::vector<std::string>& paths) {
  std::vector<std::string> names;
  if (mode == ConfigFileMode::Separate) {
    names.assign(perLun.begin(), perLun.end());
  } else if (mode == ConfigFileMode::Merge) {
    names.push_back(merged);
  } else {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Unexpect %s Config Type, should be separate or merge\n",
                     "ReadAllConfigFile", kind);
    return false;
  }
  for (const std::string& name : names) {
    // The path is stored before loading, so paths[i] always names docs[i], including the document
    // that failed.
    const std::string& path = paths.emplace_back(Directory() + name);
    docs.push_back(std::make_unique<tinyxml2::XMLDocument>());
    tinyxml2::XMLError err = docs.back()->LoadFile(path.c_str());
    if (err != tinyxml2::XML_SUCCESS) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Parsing xml %s failed: %d\n", "ReadAllConfigFile",
                       path.c_str(), static_cast<int>(err));
      return false;
    }
  }
  return true;
}

bool RawProgramConfig::ParseDocuments(const Documents& docs, const std::vector<std::string>& paths,
                                      ConfigFileType type) {
  for (size_t i = 0; i < docs.size(); ++i)
    if (!ParseDocument(*docs[i], type, paths[i])) return false;
  return true;
}

// All documents of both kinds load before any is parsed, so a missing or malformed file fails with
// the model untouched. A parse failure, though, can leave earlier program or patch nodes appended.
bool RawProgramConfig::ReadAllConfigFile() {
  if (RawProgramMode == ConfigFileMode::Unknown || PatchMode == ConfigFileMode::Unknown) {
    GlobalLogger.Log(LOG_LEVEL_ERROR,
                     "[%s] Patch or RawProgram type is unknown, need call CheckAllFileExist first\n",
                     "ReadAllConfigFile");
    return false;
  }
  Documents rawPrograms, patches;
  std::vector<std::string> rawProgramPaths, patchPaths;
  GlobalLogger.Log(LOG_LEVEL_INFO, "Reading RawProgram...\n");
  if (!LoadDocuments(RawProgramMode, MergedRawProgramName, RawProgramFileNames, "RawProgram", rawPrograms,
                     rawProgramPaths))
    return false;
  GlobalLogger.Log(LOG_LEVEL_INFO, "Reading RawProgram successfully\n");
  // back() is the last file loaded: the merged file, or the last per-LUN file, such as
  // "rawprogram5.xml".
  GlobalLogger.Log(LOG_LEVEL_INFO, "RawProgram Path: %s\n", rawProgramPaths.back().c_str());

  GlobalLogger.Log(LOG_LEVEL_INFO, "Reading Patch...\n");
  if (!LoadDocuments(PatchMode, MergedPatchName, PatchFileNames, "Patch", patches, patchPaths)) return false;
  GlobalLogger.Log(LOG_LEVEL_INFO, "Reading Patch successfully\n");
  GlobalLogger.Log(LOG_LEVEL_INFO, "Patch Path: %s\n", patchPaths.back().c_str());

  GlobalLogger.Log(LOG_LEVEL_INFO, "Parsing RawProgram to Partition table...\n");
  if (!ParseDocuments(rawPrograms, rawProgramPaths, ConfigFileType::RawProgram)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Parsing rawprogram to partition table failed\n",
                     "ReadAllConfigFile");
    return false;
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "Parsing RawProgram to Partition table successfully\n");

  GlobalLogger.Log(LOG_LEVEL_INFO, "Parsing Patch to Patch List...\n");
  if (!ParseDocuments(patches, patchPaths, ConfigFileType::Patch)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Parsing Patch to Patch List failed\n", "ReadAllConfigFile");
    return false;
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "Parsing Patch to Patch List successfully\n");
  WarnUnreadFiles();
  return true;
}

namespace {
// A name the file system cannot hold is refused too, but for its length, not as a way out
// of the folder.
bool NameTooLong(const std::string& folder, const std::string& name) {
  // The whole path is checked against PATH_MAX, then each component between '/' or '\\' against
  // NAME_MAX. For "sub/img.bin" the components are 3 and 7 bytes long; the loop checks "sub", and
  // the final line checks the tail after the last separator.
  if (folder.size() + name.size() >= PATH_MAX) return true;
  size_t start = 0;
  for (size_t end; (end = name.find_first_of("/\\", start)) != std::string::npos; start = end + 1) {
    if (end - start > NAME_MAX) return true;
  }
  return name.size() - start > NAME_MAX;
}

}  // namespace

bool RawProgramConfig::IsDescriptionFileName(const std::string& name) {
  // For example, "rawprogram3.xml" and "patch.xml" qualify, while ".xml" alone is too short and
  // "Patch0.xml" fails the case-sensitive prefix test.
  const bool xml = name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
  return xml && (name.rfind("rawprogram", 0) == 0 || name.rfind("patch", 0) == 0);
}

void RawProgramConfig::WarnUnreadFiles() const {
  std::vector<std::string> read;
  const bool mergedRawProgram = RawProgramMode == ConfigFileMode::Merge;
  const bool mergedPatch = PatchMode == ConfigFileMode::Merge;
  if (mergedRawProgram) read.push_back(MergedRawProgramName);
  if (mergedPatch) read.push_back(MergedPatchName);
  // Per kind, the read list holds exactly the names the recorded mode loaded: the merged file or
  // all per-LUN files.
  if (!mergedRawProgram) read.insert(read.end(), RawProgramFileNames.begin(), RawProgramFileNames.end());
  if (!mergedPatch) read.insert(read.end(), PatchFileNames.begin(), PatchFileNames.end());
  // A vendor set with more LUNs than the model reads would otherwise flash without them.
  std::vector<std::string> unread;
  std::error_code ec;
  // An empty prefix is replaced by "." because an empty path cannot be iterated. With the
  // error_code overload, a folder that cannot be opened simply yields no warnings.
  for (const auto& item : std::filesystem::directory_iterator(Directory().empty() ? "." : Directory(), ec)) {
    const std::string name = item.path().filename().string();
    if (IsDescriptionFileName(name) && std::find(read.begin(), read.end(), name) == read.end()) unread.push_back(name);
  }
  // Sorting keeps the warning order independent of directory iteration order.
  std::sort(unread.begin(), unread.end());
  for (const std::string& name : unread)
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Warning, %s is not read\n", "ReadAllConfigFile", name.c_str());
}

// Reports go to the console, not GlobalLogger. Parse is given the explicit size, so the buffer
// need not end in a NUL.
bool RawProgramConfig::ReadConfigFromBuf(const void* buffer, uint64_t size, ConfigFileType type) {
  static constexpr const char* kFn = "ReadConfigFromBuf";
  if (buffer == nullptr) {
    ConsoleErr() << fmt::sprintf("[%s] Input ConfigBuf is NULL\n", kFn);
    return false;
  }
  if (size == 0) {
    ConsoleErr() << fmt::sprintf("[%s] Input ConfigBufSize is 0\n", kFn);
    return false;
  }
  if (type != ConfigFileType::RawProgram && type != ConfigFileType::Patch) {
    ConsoleErr() << fmt::sprintf("[%s] Werid input ConfigFileType: %d\n", kFn, static_cast<int>(type));
    return false;
  }
  // Any type that reaches here is RawProgram or Patch; the check above refuses everything else.
  const BufferTexts& texts = type == ConfigFileType::RawProgram ? kRawProgramTexts : kPatchTexts;
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLError err = doc.Parse(static_cast<const char*>(buffer), static_cast<size_t>(size));
  if (err != tinyxml2::XML_SUCCESS) {
    ConsoleErr() << fmt::sprintf(texts.parseFailed, kFn, static_cast<int>(err));
    return false;
  }
  ConsoleOut() << texts.start;
  // Both types are named "RawProgram region" in warnings; only rawprogram parsing ever prints that
  // name.
  if (!ParseDocument(doc, type, "RawProgram region")) {
    ConsoleErr() << fmt::sprintf(texts.failed, kFn);
    return false;
  }
  ConsoleOut() << texts.done;
  return true;
}

PartitionEntryStruct* RawProgramConfig::EntryOf(const std::string& label) {
  // The table is public: entries added since are indexed, and a table that shrank or whose
  // entry under the label no longer carries it is indexed afresh. The first entry of a
  // label wins, as in the table's order.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Attempt 0 only extends the map, unless the table shrank. For example, with the map built
    // over [boot, sys] and boot then erased, size 1 is less than 2 and the map is rebuilt. Attempt
    // 1 always rebuilds from scratch.
    if (attempt == 1 || indexedEntries_ > PartitionTable.size()) {
      labelIndex_.clear();
      indexedEntries_ = 0;
    }
    for (; indexedEntries_ < PartitionTable.size(); ++indexedEntries_)
      labelIndex_.emplace(PartitionTable[indexedEntries_].Partition.Name, indexedEntries_);
    const auto found = labelIndex_.find(label);
    if (found == labelIndex_.end()) return nullptr;
    // A stale position, where the entry there was renamed, fails this test and forces the rebuild
    // of attempt 1. After a rebuild the test cannot fail.
    if (PartitionTable[found->second].Partition.Name == label) return &PartitionTable[found->second];
  }
  return nullptr;
}

bool RawProgramConfig::AddProgramNode(const tinyxml2::XMLElement& program, const std::string& source,
                                      FirmwarePaths& paths) {
  ProgramNodeStruct node;
  // Only attributes present on the element are copied; absent ones keep their defaults.
  for (size_t i = 0; i < kRawProgramAttributeCount; ++i)
    if (const char* value = program.Attribute(RawProgramAttributeNames[i])) node.AttributeField(i) = value;
  // The file name is outside text: it may name a file in a sub-folder of the image folder,
  // but a path that leads out of it refuses the whole description.
  if (program.Attribute("filename")) {
    // An empty filename maps to the folder itself. Otherwise an empty result from Inside is taken
    // as refusal, and NameTooLong only chooses which reason is logged.
    node.FullFilePath = node.filename.empty() ? Directory() : paths.Inside(node.filename);
    if (!node.filename.empty() && node.FullFilePath.empty()) {
      const char* cause = NameTooLong(Directory(), node.filename) ? "[%s] Error, File Name too long: %s\n"
                                                                 : "[%s] Error, File Path leaves the Image Folder: %s\n";
      GlobalLogger.Log(LOG_LEVEL_ERROR, cause, "ParsingXmlDocumentConfig", node.filename.c_str());
      return false;
    }
  }

  // A missing or empty label is only warned about; such elements still share one entry under the
  // empty label.
  if (!program.Attribute("label") || node.label.empty()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Warning, a program element of %s has no label\n", "ParsingXmlDocumentConfig",
                     source.c_str());
  }
  if (PartitionEntryStruct* entry = EntryOf(node.label)) {
    entry->ProgramNodes.push_back(std::move(node));
    return true;
  }
  // A label not seen before gets a new entry at the table's end, seeded from the label and from
  // whether this first element names a file.
  PartitionEntryStruct& entry = PartitionTable.emplace_back();
  entry.Partition.ApplyLoadDefaults(node.label, !node.filename.empty());
  entry.ProgramNodes.push_back(std::move(node));
  return true;
}

void RawProgramConfig::AddPatchNode(const tinyxml2::XMLElement& patch) {
  // The node is appended before its fields are filled; patch elements are never refused.
  PatchNodeStruct& node = PatchList.emplace_back();
  for (size_t i = 0; i < kPatchAttributeCount; ++i)
    if (const char* value = patch.Attribute(PatchAttributeNames[i])) node.AttributeField(i) = value;
}

bool RawProgramConfig::ParsingXmlDocumentConfig(const tinyxml2::XMLDocument& doc, ConfigFileType type) {
  return ParseDocument(doc, type, "XML document");
}

bool RawProgramConfig::ParseDocument(const tinyxml2::XMLDocument& doc, ConfigFileType type, const std::string& source) {
  const char* rootName = nullptr;
  const char* childName = nullptr;
  if (type == ConfigFileType::RawProgram) {
    rootName = "data";
    childName = "program";
  } else if (type == ConfigFileType::Patch) {
    rootName = "patches";
    childName = "patch";
  } else {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Unknown Config file type: %d\n", "ParsingXmlDocumentConfig",
                     static_cast<int>(type));
    return false;
  }
  // A document has one root: what follows it would otherwise be dropped unseen.
  if (const tinyxml2::XMLElement* first = doc.FirstChildElement(); first && first->NextSiblingElement()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Second Root Element: %s\n", "ParsingXmlDocumentConfig",
                     first->NextSiblingElement()->Name());
    return false;
  }
  size_t programs = 0;
  // One FirmwarePaths is built per document, from the folder as it is at parse time.
  FirmwarePaths paths(Directory());
  const tinyxml2::XMLElement* root = doc.FirstChildElement(rootName);
  for (const tinyxml2::XMLElement* e = root ? root->FirstChildElement(childName) : nullptr; e;
       e = e->NextSiblingElement(childName)) {
    if (type == ConfigFileType::Patch) {
      AddPatchNode(*e);
    } else if (!AddProgramNode(*e, source, paths)) {
      return false;
    } else {
      ++programs;
    }
  }
  // Loading nothing is no error here, but a Flash from it would write nothing: say so.
  if (type == ConfigFileType::RawProgram && programs == 0) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Warning, %s adds no program\n", "ParsingXmlDocumentConfig",
                     source.c_str());
  }
  return true;
}
