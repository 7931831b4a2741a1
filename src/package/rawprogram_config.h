#pragma once
// The Qualcomm firmware description: the partition table (one entry per rawprogram label,
// with every program element of that label) and the patch list, read from the rawprogram
// and patch files of a vendor folder or from the package's configuration regions.
#include <tinyxml2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/records/partition_records.h"

class FirmwarePaths;

// How the rawprogram or patch files were found.
enum class ConfigFileMode : int32_t { Unknown = 0, Separate = 1, Merge = 2 };

// Which document a parse call means.
enum class ConfigFileType : int32_t { RawProgram = 0, Patch = 1 };

class RawProgramConfig {
 public:
  static constexpr int kLunCount = 6;

  RawProgramConfig();

  // A rawprogram or patch file of a vendor folder ("rawprogram*.xml", "patch*.xml"), read or not.
  static bool IsDescriptionFileName(const std::string& name);

  // Finds the loose files in the image folder and sets RawProgramMode and PatchMode.
  bool CheckAllFileExist();
  // Reads the files CheckAllFileExist found and appends them to the model.
  bool ReadAllConfigFile();
  // Parses one XML text held in memory (a package region) into the model.
  bool ReadConfigFromBuf(const void* buffer, uint64_t size, ConfigFileType type);
  // Appends the program or patch elements of a parsed document to the model.
  bool ParsingXmlDocumentConfig(const tinyxml2::XMLDocument& doc, ConfigFileType type);

  std::vector<PartitionEntryStruct> PartitionTable;
  std::vector<PatchNodeStruct> PatchList;
  // Prefix of every file name (ends in "/"); owned elsewhere; null means no prefix.
  const std::string* ImageDirectory = nullptr;
  ConfigFileMode PatchMode = ConfigFileMode::Unknown;
  ConfigFileMode RawProgramMode = ConfigFileMode::Unknown;
  std::array<std::string, 3> MergedRawProgramNames;
  std::array<std::string, 3> Lun0RawProgramNames;
  int32_t NamingVariant = 2;
  std::string MergedRawProgramName;
  std::array<std::string, kLunCount> RawProgramFileNames;
  std::string MergedPatchName;
  std::array<std::string, kLunCount> PatchFileNames;
  std::string BootPartitionName;
  int32_t BootLun = 1;

 private:
  std::string Directory() const;
  bool FileExists(const std::string& name) const;
  ConfigFileMode FindFiles(const std::string& merged, const std::array<std::string, kLunCount>& perLun,
                           const char* kind);
  bool LoadDocuments(ConfigFileMode mode, const std::string& merged,
                     const std::array<std::string, kLunCount>& perLun, const char* kind,
                     std::vector<std::unique_ptr<tinyxml2::XMLDocument>>& docs, std::vector<std::string>& paths);
  // Logs each rawprogram or patch file of the folder that the found mode does not read.
  void WarnUnreadFiles() const;
  bool ParseDocuments(const std::vector<std::unique_ptr<tinyxml2::XMLDocument>>& docs,
                      const std::vector<std::string>& paths, ConfigFileType type);
  // ParsingXmlDocumentConfig for a document read from `source` (named in its warnings).
  bool ParseDocument(const tinyxml2::XMLDocument& doc, ConfigFileType type, const std::string& source);
  // False when the element names a file outside the image folder.
  bool AddProgramNode(const tinyxml2::XMLElement& program, const std::string& source, FirmwarePaths& paths);
  void AddPatchNode(const tinyxml2::XMLElement& patch);
  // The entry of `label`, or null: looked up in a map, since a table of tens of thousands
  // of labels would otherwise cost a scan of every earlier label per element.
  PartitionEntryStruct* EntryOf(const std::string& label);

  std::unordered_map<std::string, size_t> labelIndex_;  // label -> position in PartitionTable
  size_t indexedEntries_ = 0;                           // entries of PartitionTable in the map
};
