#pragma once
// The information store: the small XML information files of a firmware set
// ("project_info.xml", "tool_info.xml") merged into one document, and queries on it.
// A package image carries the same merged document in its metadata region.
// Problems go to the console's error stream and progress to its output stream, not to the
// run log.
#include <tinyxml2.h>

#include <cstdint>
#include <string>
#include <vector>

// One information file: its name and the name of its root element.
struct XmlConfigFile {
  std::string FileName;
  std::string RootName;

  void SetFileName(std::string name) { FileName = std::move(name); }
  void SetRootName(std::string name) { RootName = std::move(name); }
};

// An information file with the attributes to take from it, in order.
struct InfoConfigFile : XmlConfigFile {
  std::vector<std::string> AttributeNames;

  // The project information file.
  InfoConfigFile();
  InfoConfigFile(const XmlConfigFile& file, std::vector<std::string> attributeNames);
};

struct InfoFileDescriptor {
  int32_t InfoType = 0;
  std::string RootName;
  std::string FileName;
  int32_t AttributeCount = 0;
  int32_t Required = 0;
  const std::vector<std::string>* AttributeNames = nullptr;
};

class MetaDataInfo {
 public:
  enum MetaDataInfoType : int32_t { ProjectInfo = 0, ToolInfo = 1, InfoTypeCount = 2 };
  // Attribute indexes (SubInfoType) of the two information types.
  enum SubInfoType : int32_t {
    Project = 0,
    Platform = 1,
    SupportZvReserve = 2,
    SupportBinfo = 3,
    Title_Postfix = 0,
  };

  MetaDataInfo();
  ~MetaDataInfo() = default;
  // The descriptors point into the records of this object.
  MetaDataInfo(const MetaDataInfo&) = delete;
  MetaDataInfo& operator=(const MetaDataInfo&) = delete;

  void ResetMetaDataXmlDoc();
  bool ParseAllInfoFiles();
  bool ParseAttributeInfoFile(const InfoFileDescriptor& descriptor);
  std::vector<std::string> GetInfo(int32_t type, int32_t sub);
  std::vector<std::string> GetAttributeInfo(int32_t type, int32_t sub);
  // The platform a package's metadata names, as the index of its text in PlatformNames
  // (not the platform part of a ProjectId, which is 0x10000 or 0x20000).
  static constexpr int32_t kMetadataPlatformQualcomm = 0;
  static constexpr int32_t kMetadataPlatformMediaTek = 1;
  // kMetadataPlatformQualcomm or kMetadataPlatformMediaTek; -1 when missing or unknown.
  int32_t GetPlatform();

  std::string BaseDir;
  InfoConfigFile ProjectInfoFile;
  InfoConfigFile ToolInfoFile;
  tinyxml2::XMLDocument MetaDataXmlDoc;
  InfoFileDescriptor Descriptors[InfoTypeCount];

 private:
  tinyxml2::XMLElement* Root();
  bool CheckDocumentAndSub(int32_t type, int32_t sub);
};
