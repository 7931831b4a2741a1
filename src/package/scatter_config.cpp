#include "package/scatter_config.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>

#include "core/base/file_name_case.h"
#include "core/base/logger.h"
#include "core/base/safe_path.h"

namespace {
constexpr const char* kFlashChildren[] = {"project", "dagent", "scatter", "build_version", "build_time"};
constexpr const char* kEntryChildren[] = {"partition_name", "file_name", "region", "linear_start_addr",
                                          "partition_size"};

// "0x"/"0X" and hexadecimal digits, or decimal digits, after optional white space, up to the
// first character that does not belong to the number; 0 when no number begins the text.
uint64_t ParseNumber(const char* text) {
  if (text == nullptr) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  unsigned char first = static_cast<unsigned char>(*text);
  if (base == 16 ? !std::isxdigit(first) : !std::isdigit(first)) return 0;
  return std::strtoull(text, nullptr, base);
}

std::string TextOf(const tinyxml2::XMLElement* element, const char* child) {
  const char* text = element->FirstChildElement(child)->GetText();
  return text ? text : "";
}

// Parses `size` bytes of `buffer`, or loads `path` when there is no buffer. An empty buffer
// is an empty document, never a reason to read a file instead.
tinyxml2::XMLError LoadDocument(tinyxml2::XMLDocument& doc, const void* buffer, uint64_t size,
                                const std::string& path) {
  if (buffer == nullptr) return doc.LoadFile(path.c_str());
  return doc.Parse(static_cast<const char*>(buffer), static_cast<size_t>(size));
}

void LogXmlError(int line, const char* fn, tinyxml2::XMLError err, const std::string& folder,
                 const std::string& name, bool fromFile) {
  GlobalLogger.Log(LOG_LEVEL_INFO, "LINE_%d %s(),   error(%d)\n", line, fn, static_cast<int>(err));
  if (!fromFile || err != tinyxml2::XML_ERROR_FILE_NOT_FOUND) return;
  std::string hint = CaseVariantHint(folder, name);
  if (!hint.empty()) GlobalLogger.Log(LOG_LEVEL_INFO, "%s", hint.c_str());
}

// A description that names a file outside the working folder is not loaded.
bool RefuseFilePath(const std::string& name) {
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, File Path leaves the Working Folder: %s\n", "SetPartitionXml",
                   name.c_str());
  return false;
}
}  // namespace

bool ScatterPartitionEntry::LoadFromXml(const tinyxml2::XMLElement* element) {
  if (element == nullptr) return false;
  // The tasks expect every entry to carry all six values: an incomplete one is refused.
  const char* nameText = element->Attribute("name");
  if (nameText == nullptr) return false;
  for (const char* child : kEntryChildren)
    if (element->FirstChildElement(child) == nullptr) return false;
  std::string regionText = TextOf(element, "region");
  if (regionText.empty() || !std::isdigit(static_cast<unsigned char>(regionText.back()))) return false;

  name = nameText;
  partition_name = TextOf(element, "partition_name");
  file_name = TextOf(element, "file_name");
  region = regionText.back() - '0';
  linear_start_addr = ParseNumber(element->FirstChildElement("linear_start_addr")->GetText());
  partition_size = ParseNumber(element->FirstChildElement("partition_size")->GetText());
  return true;
}

bool ScatterPartitionEntry::HasImage() const { return !file_name.empty() && file_name != "NONE"; }

std::string ScatterPartitionEntry::GetFilePath() const {
  if (!HasImage()) return {};
  // A package is searched by the name as written; a file in the working folder is opened,
  // so its path must stay inside that folder (empty when it would not).
  if (owner != nullptr && owner->LoadedFromMemory) return file_name;
  return PathInsideFolder(owner ? owner->WorkingPath : std::string(), file_name);
}

ScatterConfig::ScatterConfig() : FlashXml(new (std::nothrow) tinyxml2::XMLDocument()) {}

bool ScatterConfig::SetWorkingPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  for (unsigned char c : path) {
    if (c >= 0x80) {
      GlobalLogger.Log(LOG_LEVEL_INFO, "LINE_%d %s(), error(path format)\n", 105, "SetWorkingPath");
      return false;
    }
  }
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "LINE_%d %s(), error(WorkPath)\n", 111, "SetWorkingPath");
    return false;
  }
  WorkingPath = std::move(path);
  return true;
}

bool ScatterConfig::SetFlashXml(const void* buffer, int64_t size) {
  if (FlashXml == nullptr) return false;
  if (buffer != nullptr) LoadedFromMemory = true;
  uint64_t bytes = size > 0 ? static_cast<uint64_t>(size) : 0;
  tinyxml2::XMLError err = LoadDocument(*FlashXml, buffer, bytes, WorkingPath + kFlashXmlPath);
  if (err != tinyxml2::XML_SUCCESS) {
    LogXmlError(140, "SetFlashXml", err, WorkingPath, kFlashXmlPath, buffer == nullptr);
    return false;
  }
  const tinyxml2::XMLElement* root = FlashXml->FirstChildElement("flash-mode");
  if (root == nullptr) return false;
  for (const char* child : kFlashChildren)
    if (root->FirstChildElement(child) == nullptr) return false;
  const char* scatter = root->FirstChildElement("scatter")->GetText();
  if (scatter == nullptr) return false;
  std::string text = scatter;
  size_t slash = text.find('/');
  PartitionXmlName = slash == std::string::npos ? text : text.substr(slash + 1);
  return true;
}

bool ScatterConfig::SetPartitionXml(const void* buffer, uint64_t size) {
  Entries.clear();
  tinyxml2::XMLDocument doc;
  const std::string path = buffer == nullptr ? PathInsideFolder(WorkingPath, PartitionXmlName) : std::string();
  if (buffer == nullptr && path.empty()) return RefuseFilePath(PartitionXmlName);
  tinyxml2::XMLError err = LoadDocument(doc, buffer, size, path);
  if (err != tinyxml2::XML_SUCCESS) {
    LogXmlError(193, "SetPartitionXml", err, WorkingPath, PartitionXmlName, buffer == nullptr);
    return false;
  }
  if (!LoadEntries(doc)) {
    Entries.clear();
    GlobalLogger.Log(LOG_LEVEL_INFO, "LINE_%d %s(),   error\n", 208, "SetPartitionXml");
    return false;
  }
  for (const ScatterPartitionEntry& entry : Entries) {
    if (!LoadedFromMemory && entry.HasImage() && entry.GetFilePath().empty()) {
      RefuseFilePath(entry.file_name);
      Entries.clear();
      return false;
    }
  }
  Partitions.resize(Entries.size());
  for (size_t i = 0; i < Entries.size(); ++i)
    Partitions[i].ApplyLoadDefaults(Entries[i].partition_name, Entries[i].HasImage());
  return true;
}

// The "partition_index" entries of the first "storage_type" named "UFS"; false when there is
// no such element or an entry is incomplete.
bool ScatterConfig::LoadEntries(const tinyxml2::XMLDocument& doc) {
  const tinyxml2::XMLElement* root = doc.FirstChildElement("root");
  if (root == nullptr) return false;
  const tinyxml2::XMLElement* ufs = root->FirstChildElement("storage_type");
  while (ufs != nullptr && (ufs->Attribute("name") == nullptr || std::string(ufs->Attribute("name")) != "UFS"))
    ufs = ufs->NextSiblingElement("storage_type");
  if (ufs == nullptr) return false;
  for (const tinyxml2::XMLElement* e = ufs->FirstChildElement("partition_index"); e;
       e = e->NextSiblingElement("partition_index")) {
    ScatterPartitionEntry& entry = Entries.emplace_back();
    if (!entry.LoadFromXml(e)) return false;
    entry.owner = this;
  }
  return true;
}
