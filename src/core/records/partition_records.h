#pragma once
// The partition vocabulary shared by both partition models, both download engines and the
// partition dialog: plain value records with one virtual Reset each (final, so copies and
// moves stay the implicit ones), and the attribute-name constants of the rawprogram and
// patch files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One partition as the user and the tasks see it.
struct PartitionStruct final {
  std::string Name;
  bool FlashSelected = false;
  bool ReadBackSelected = false;
  bool EraseFirst = false;
  bool Selectable = false;
  bool InImage = false;
  bool Protected = false;
  bool ReadBackAllowed = false;
  uint64_t CategoryMask = 0;


  // Empty name, every flag false except ReadBackAllowed, no categories.
  virtual void Reset();
  // The load defaults of both models: a partition with an image file is flashed and
  // selectable, one without is protected.
  void ApplyLoadDefaults(const std::string& name, bool hasFile);
};

inline constexpr size_t kRawProgramAttributeCount = 12;
inline constexpr size_t kPatchAttributeCount = 8;

// Attribute names of a rawprogram "program" element, in the order of ProgramNodeStruct.
inline constexpr std::array<const char*, kRawProgramAttributeCount> RawProgramAttributeNames = {
    "SECTOR_SIZE_IN_BYTES", "file_sector_offset", "filename", "label",
    "num_partition_sectors", "partofsingleimage", "physical_partition_number", "readbackverify",
    "size_in_KB", "sparse", "start_byte_hex", "start_sector"};

// Attribute names of a "patch" element, in the order of PatchNodeStruct.
inline constexpr std::array<const char*, kPatchAttributeCount> PatchAttributeNames = {
    "SECTOR_SIZE_IN_BYTES", "byte_offset", "filename", "physical_partition_number",
    "size_in_bytes", "start_sector", "value", "what"};

// Platform texts of the information files; the index is what MetaDataInfo::GetPlatform
// returns (not the platform number of a project id).
inline constexpr std::array<const char*, 2> PlatformNames = {"Qualcomm", "MediaTek"};

// One "program" element of a rawprogram file; every value is the attribute text as written.
struct ProgramNodeStruct final {
  std::string SECTOR_SIZE_IN_BYTES;
  std::string file_sector_offset;
  std::string filename;
  std::string FullFilePath;  // image directory + filename; not an attribute
  std::string label;
  std::string num_partition_sectors;
  std::string partofsingleimage;
  std::string physical_partition_number;
  std::string readbackverify;
  std::string size_in_KB;
  std::string sparse;
  std::string start_byte_hex;
  std::string start_sector;


  virtual void Reset();
  // The field named by RawProgramAttributeNames[index] (index below kRawProgramAttributeCount).
  std::string& AttributeField(size_t index);
  const std::string& AttributeField(size_t index) const;
};

// One "patch" element of a patch file.
struct PatchNodeStruct final {
  std::string SECTOR_SIZE_IN_BYTES;
  std::string byte_offset;
  std::string filename;
  std::string physical_partition_number;
  std::string size_in_bytes;
  std::string start_sector;
  std::string value;
  std::string what;


  virtual void Reset();
  // The field named by PatchAttributeNames[index] (index below kPatchAttributeCount).
  std::string& AttributeField(size_t index);
  const std::string& AttributeField(size_t index) const;
};

// One Qualcomm partition: one distinct rawprogram label with all its program elements.
struct PartitionEntryStruct final {
  PartitionStruct Partition;
  std::vector<ProgramNodeStruct> ProgramNodes;


  virtual void Reset();
};
