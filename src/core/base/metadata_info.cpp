/*
 * Loads the project and tool information files from BaseDir into one tinyxml2 document rooted at
 * "Metadata". Each file becomes one element whose "Information" child holds only the attributes
 * its descriptor lists. Lookups are by type and attribute index. The constructor fills the two
 * descriptors, which point at the attribute lists of this object's InfoConfigFile members, and
 * creates the empty root. Failures are printed and returned as false, an empty vector or -1.
 */
#include "core/base/metadata_info.h"

#include <filesystem>
#include <system_error>

#include "core/base/console.h"
#include "core/base/file_name_case.h"
#include "core/records/partition_records.h"

namespace {
constexpr const char* kMetadataRoot = "Metadata";
constexpr const char* kInformation = "Information";

// Required 1 makes a missing file fail the parse. AttributeNames points into `file`, so `file`
// must outlive the descriptor.
InfoFileDescriptor MakeDescriptor(int32_t type, const InfoConfigFile& file, int32_t required) {
  InfoFileDescriptor d;
  d.InfoType = type;
  d.RootName = file.RootName;
  d.FileName = file.FileName;
  d.AttributeCount = static_cast<int32_t>(file.AttributeNames.size());
  d.Required = required;
  d.AttributeNames = &file.AttributeNames;
  return d;
}
}  // namespace

// The list order matches the SubInfoType indexes Project to SupportBinfo, 0 to 3.
InfoConfigFile::InfoConfigFile()
    : AttributeNames{"Project", "Platform", "SupportZvReserve", "SupportBinfo"} {
  SetFileName("project_info.xml");
  SetRootName("ProjectInfo");
}

InfoConfigFile::InfoConfigFile(const XmlConfigFile& file, std::vector<std::string> attributeNames)
    : XmlConfigFile(file), AttributeNames(std::move(attributeNames)) {}

MetaDataInfo::MetaDataInfo() {
  XmlConfigFile tool;
  tool.SetFileName("tool_info.xml");
  tool.SetRootName("ToolInfo");
  ToolInfoFile = InfoConfigFile(tool, {"Title_Postfix"});
  // The descriptors are built after ToolInfoFile is assigned, because they keep pointers to the
  // members' attribute lists.
  Descriptors[ProjectInfo] = MakeDescriptor(ProjectInfo, ProjectInfoFile, 1);
  Descriptors[ToolInfo] = MakeDescriptor(ToolInfo, ToolInfoFile, 0);
  ResetMetaDataXmlDoc();
}

void MetaDataInfo::ResetMetaDataXmlDoc() {
  MetaDataXmlDoc.Clear();
  MetaDataXmlDoc.InsertFirstChild(MetaDataXmlDoc.NewElement(kMetadataRoot));
}

bool MetaDataInfo::ParseAllInfoFiles() {
  ConsoleOut() << "Parsing Project Info\n";
  // A failure on the project file stops before the tool file is read.
  if (!ParseAttributeInfoFile(Descriptors[ProjectInfo])) {
    ConsoleErr() << "Failed to parse Project Config\n";
    return false;
  }
  ConsoleOut() << "Parsing Project Info...Done\n" << "Parsing Tool Info\n";
  if (!ParseAttributeInfoFile(Descriptors[ToolInfo])) {
    ConsoleErr() << "Failed to parse Tool Config\n";
    return false;
  }
  ConsoleOut() << "Parsing Tool Info...Done\n";
  return true;
}

bool MetaDataInfo::ParseAttributeInfoFile(const InfoFileDescriptor& descriptor) {
  const std::string path = BaseDir + "/" + descriptor.FileName;
  std::error_code ec;
  bool exists = std::filesystem::exists(path, ec);
  if (ec) {
    ConsoleErr() << "Cannot examine Info File: " << path << "\n" << ec.message() << "\n";
    return false;
  }
  if (!exists) {
    ConsoleOut() << "Info File: " << descriptor.FileName << " not exist.\n";
    ConsoleErr() << CaseVariantHint(BaseDir, descriptor.FileName);
    // A missing file fails only when it is required. The project file (Required 1) fails, and the
    // tool file (0) passes with nothing added.
    return descriptor.Required == 0;
  }

  tinyxml2::XMLDocument source;
  if (source.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
    ConsoleErr() << "Failed to parse Tool Info File: " << path << "\n" << "Please check Xml Format\n";
    return false;
  }
  tinyxml2::XMLElement* root = Root();
  if (root == nullptr) {
    ConsoleErr() << "Error, MetaDataXmlDoc not init\n";
    return false;
  }

  // Re-parsing replaces this file's element, which moves to the end of "Metadata".
  if (tinyxml2::XMLElement* old = root->FirstChildElement(descriptor.RootName.c_str())) root->DeleteChild(old);
  // The element and its Information child are inserted before the source is checked, so a failure
  // further on leaves them in the document without attributes.
  tinyxml2::XMLElement* added = root->InsertNewChildElement(descriptor.RootName.c_str());
  if (added == nullptr) {
    ConsoleErr() << "Failed to add root element to MetaDataXmlDoc, from: " << path << "\n";
    return false;
  }
  tinyxml2::XMLElement* target = added->InsertNewChildElement(kInformation);

  const tinyxml2::XMLElement* sourceRoot = source.FirstChildElement(descriptor.RootName.c_str());
  if (sourceRoot == nullptr) {
    ConsoleErr() << "Failed to parse Info File: " << path << "\n"
                 << "Cannot found '" << descriptor.RootName << "' root element\n";
    return false;
  }
  const tinyxml2::XMLElement* info = sourceRoot->FirstChildElement(kInformation);
  if (info == nullptr) {
    ConsoleErr() << "Failed to parse Info File: " << path << "\n" << "Cannot found 'Information' child element\n";
    return false;
  }
  // Only the listed attributes are copied, in list order. A missing one is reported and skipped,
  // and the parse still succeeds.
  for (const std::string& name : *descriptor.AttributeNames) {
    if (const char* value = info->Attribute(name.c_str())) {
      target->SetAttribute(name.c_str(), value);
    } else {
      ConsoleErr() << "Attribute '" << name << "' not found in Tool Info File: " << path << ", skipping\n";
    }
  }
  return true;
}

tinyxml2::XMLElement* MetaDataInfo::Root() { return MetaDataXmlDoc.FirstChildElement(kMetadataRoot); }

// The checks shared by both lookups: an initialised, non-empty document, a defined type and
// an attribute index within that type.
bool MetaDataInfo::CheckDocumentAndSub(int32_t type, int32_t sub) {
  tinyxml2::XMLElement* root = Root();
  if (root == nullptr) {
    ConsoleErr() << "MetaDataXmlDoc not init\n";
    return false;
  }
  if (root->FirstChildElement() == nullptr) {
    ConsoleErr() << "MetaDataXmlDoc empty\n";
    return false;
  }
  if (type < 0 || type >= InfoTypeCount) {
    ConsoleErr() << "Invalid MetaData Info Type: " << type << "\n";
    return false;
  }
  // The type is checked first so that Descriptors[type] is in range. The bound is AttributeCount,
  // e.g. 4 for ProjectInfo: sub 3 passes and 4 is rejected.
  if (sub < 0 || sub >= Descriptors[type].AttributeCount) {
    ConsoleErr() << "Invalid SubInfoType Info Type: " << sub << "\n";
    return false;
  }
  return true;
}

std::vector<std::string> MetaDataInfo::GetInfo(int32_t type, int32_t sub) {
  if (!CheckDocumentAndSub(type, sub)) return {};
  return GetAttributeInfo(type, sub);
}

std::vector<std::string> MetaDataInfo::GetAttributeInfo(int32_t type, int32_t sub) {
  // The checks run here as well, so a direct call is validated too.
  if (!CheckDocumentAndSub(type, sub)) return {};
  const InfoFileDescriptor& d = Descriptors[type];
  const tinyxml2::XMLElement* typeElement = Root()->FirstChildElement(d.RootName.c_str());
  if (typeElement == nullptr) {
    ConsoleErr() << "MetaData Info Type data is missing\n";
    return {};
  }
  // A package's metadata may carry the type's element without its "Information".
  const tinyxml2::XMLElement* info = typeElement->FirstChildElement(kInformation);
  if (info == nullptr) {
    ConsoleErr() << "MetaData Information data is missing\n";
    return {};
  }
  // sub is below AttributeCount, which is the size of this list, so the index is in range.
  const char* value = info->Attribute((*d.AttributeNames)[sub].c_str());
  if (value == nullptr) {
    ConsoleErr() << "Sub Info Type data is missing\n";
    return {};
  }
  // A found attribute gives a one-element vector, and each failure above gives an empty one.
  return {value};
}

int32_t MetaDataInfo::GetPlatform() {
  std::vector<std::string> values = GetInfo(ProjectInfo, Platform);
  // GetInfo yields one value or none, so any other size means the lookup failed.
  if (values.size() != 1) {
    ConsoleErr() << "Invalid platform count: " << values.size() << "\n";
    return -1;
  }
  if (values[0].empty()) return -1;
  // The match is exact and case-sensitive, and its position is the result, e.g. the text at index
  // 1 gives 1 (kMetadataPlatformMediaTek).
  for (size_t i = 0; i < PlatformNames.size(); ++i)
    if (values[0] == PlatformNames[i]) return static_cast<int32_t>(i);
  return -1;
}
