#pragma once
// The MediaTek firmware description, read from flash.xml (project, download agent, the name
// of the partition file, build) and the partition XML (every partition with its image file,
// LUN, start address and size), from a vendor folder or from the package's regions.
#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/records/partition_records.h"

class ScatterConfig;

// One "partition_index" element of the partition XML.
struct ScatterPartitionEntry {
  std::string name;
  std::string partition_name;
  std::string file_name;  // "NONE" or empty: no image
  int32_t region = 0;     // the LUN number that ends the region name
  uint64_t linear_start_addr = 0;
  uint64_t partition_size = 0;
  const ScatterConfig* owner = nullptr;

  // False for a null element, and for one that lacks a value the tasks need.
  bool LoadFromXml(const tinyxml2::XMLElement* element);
  // The entry's image: a path in the working folder, or for a package image the name to
  // look up in the package; empty when there is no image.
  std::string GetFilePath() const;
  bool HasImage() const;
};

class ScatterConfig {
 public:
  // Where a vendor folder holds flash.xml.
  static constexpr const char* kFlashXmlPath = "download_agent/flash.xml";

  ScatterConfig();
  // Entries point back at their ScatterConfig.
  ScatterConfig(const ScatterConfig&) = delete;
  ScatterConfig& operator=(const ScatterConfig&) = delete;
  ScatterConfig(ScatterConfig&&) = delete;
  ScatterConfig& operator=(ScatterConfig&&) = delete;

  // `path` is the firmware folder ending in a separator.
  bool SetWorkingPath(std::string path);
  // From `buffer` (a package region) when it is not null, else from the working folder's
  // "download_agent/flash.xml".
  bool SetFlashXml(const void* buffer, int64_t size);
  // From `buffer` when it is not null, else from the working folder's partition XML named by
  // flash.xml.
  bool SetPartitionXml(const void* buffer, uint64_t size);

  bool LoadedFromMemory = false;
  std::string WorkingPath;
  std::unique_ptr<tinyxml2::XMLDocument> FlashXml;
  std::string PartitionXmlName;
  std::vector<ScatterPartitionEntry> Entries;
  std::vector<PartitionStruct> Partitions;

 private:
  bool LoadEntries(const tinyxml2::XMLDocument& doc);
};
