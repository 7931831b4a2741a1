/*
 * Tests MetaDataInfo against temporary folders. ParseAllInfoFiles reads project_info.xml, which is
 * required, and tool_info.xml, which may be missing. It copies the listed attributes of each
 * file's Information element under a Metadata root in MetaDataXmlDoc, and GetInfo and
 * GetAttributeInfo then answer queries by type and sub-type index. Each test points BaseDir at a
 * fresh folder and captures the console, then compares stdout and stderr text exactly, so
 * rewording any message breaks these tests. Other tests cover reparse ordering, query bounds and
 * the platform index.
 */
#include "core/base/metadata_info.h"

#include <gtest/gtest.h>

#include "core/base/console.h"
#include "support/temp_dir.h"

namespace {
// Holds all four project attributes the tests query, plus Extra, which is not in the list and must
// not be copied. The XML declaration and comment before the root check that parsing accepts them.
const char kProjectInfo[] =
    "<?xml version=\"1.0\"?>\n<!-- build 12 -->\n<ProjectInfo>\n"
    "  <Information Project=\"ZV2301\" Platform=\"Qualcomm\" SupportZvReserve=\"1\" SupportBinfo=\"true\" "
    "Extra=\"x\"/>\n</ProjectInfo>\n";

// Returns the element names under Metadata in document order, or an empty list when there is no
// Metadata root. Tests use it to see which files were stored and in what order.
std::vector<std::string> ChildNames(const tinyxml2::XMLDocument& doc) {
  std::vector<std::string> names;
  const tinyxml2::XMLElement* root = doc.FirstChildElement("Metadata");
  for (auto* e = root ? root->FirstChildElement() : nullptr; e; e = e->NextSiblingElement())
    names.push_back(e->Name());
  return names;
}

// One unusable project file and the outcome expected for it. expectErr may hold '@', which is
// replaced with BaseDir at run time because the temporary folder path is unknown until then.
struct ParseCase {
  const char* what;
  const char* projectFile;  // file name to write the project text under, or null
  const char* projectText;
  bool ok;
  const char* expectOut;
  const char* expectErr;
};
}  // namespace

TEST(MetaDataInfo, ParsesTheProjectFileAndToleratesAMissingToolFile) {
  TempDir dir;
  dir.WriteFile("project_info.xml", kProjectInfo);
  MetaDataInfo info;
  info.BaseDir = dir.Path().string();
  ScopedConsoleCapture console;

  ASSERT_TRUE(info.ParseAllInfoFiles());
  EXPECT_EQ(console.Out(),
            "Parsing Project Info\nParsing Project Info...Done\nParsing Tool Info\n"
            "Info File: tool_info.xml not exist.\nParsing Tool Info...Done\n");
  EXPECT_EQ(console.Err(), "");
  // Only ProjectInfo is stored because tool_info.xml was never written.
  EXPECT_EQ(ChildNames(info.MetaDataXmlDoc), std::vector<std::string>{"ProjectInfo"});
  EXPECT_EQ(info.GetInfo(MetaDataInfo::ProjectInfo, MetaDataInfo::Project), std::vector<std::string>{"ZV2301"});
  EXPECT_EQ(info.GetInfo(MetaDataInfo::ProjectInfo, MetaDataInfo::SupportBinfo),
            std::vector<std::string>{"true"});
  // The Platform value "Qualcomm" maps to index 0 in the platform name list.
  EXPECT_EQ(info.GetPlatform(), 0);
  // Attributes that are not listed are not taken over.
  EXPECT_EQ(info.MetaDataXmlDoc.FirstChildElement("Metadata")
                ->FirstChildElement("ProjectInfo")
                ->FirstChildElement("Information")
                ->Attribute("Extra"),
            nullptr);
}

TEST(MetaDataInfo, FailsOnAnUnusableProjectFile) {
  const ParseCase cases[] = {
      {"missing", nullptr, "", false, "Info File: project_info.xml not exist.\n",
       "Failed to parse Project Config\n"},
      {"other letter case", "Project_Info.xml", kProjectInfo, false, "Info File: project_info.xml not exist.\n",
       "Found Project_Info.xml instead of project_info.xml: file names are case-sensitive\n"
       "Failed to parse Project Config\n"},
      {"malformed", "project_info.xml", "<ProjectInfo><Information Project=\"A\"></ProjectInfo>", false, "",
       "Failed to parse Tool Info File: @/project_info.xml\nPlease check Xml Format\n"
       "Failed to parse Project Config\n"},
      {"wrong root", "project_info.xml", "<ToolInfo><Information Project=\"A\"/></ToolInfo>", false, "",
       "Failed to parse Info File: @/project_info.xml\nCannot found 'ProjectInfo' root element\n"
       "Failed to parse Project Config\n"},
      {"no Information", "project_info.xml", "<ProjectInfo><Info Project=\"A\"/></ProjectInfo>", false, "",
       "Failed to parse Info File: @/project_info.xml\nCannot found 'Information' child element\n"
       "Failed to parse Project Config\n"},
  };
  for (const ParseCase& c : cases) {
    TempDir dir;
    // A null projectFile writes nothing, which gives the missing case. The letter-case case writes
    // a near-miss name, and the tool reports that name on stderr instead of accepting it.
    if (c.projectFile) dir.WriteFile(c.projectFile, c.projectText);
    MetaDataInfo info;
    info.BaseDir = dir.Path().string();
    ScopedConsoleCapture console;
    EXPECT_EQ(info.ParseAllInfoFiles(), c.ok) << c.what;
    std::string err = c.expectErr;
    // Only the first '@' is replaced, and each expected message has at most one.
    if (auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, info.BaseDir);
    // Stdout is searched rather than compared because it also holds progress lines; an empty
    // expectOut always matches.
    EXPECT_NE(console.Out().find(c.expectOut), std::string::npos) << c.what << "\n" << console.Out();
    EXPECT_EQ(console.Err(), err) << c.what;
  }
}

TEST(MetaDataInfo, SkipsAMissingAttributeAndReportsItOnQuery) {
  TempDir dir;
  // The project file lacks SupportZvReserve and SupportBinfo. Each is reported and skipped, and
  // parsing still succeeds.
  dir.WriteFile("project_info.xml", "<ProjectInfo><Information Project=\"ZV1\" Platform=\"MediaTek\"/></ProjectInfo>");
  dir.WriteFile("tool_info.xml", "<ToolInfo><Information Title_Postfix=\" (beta)\"/></ToolInfo>");
  MetaDataInfo info;
  info.BaseDir = dir.Path().string();
  ScopedConsoleCapture console;

  ASSERT_TRUE(info.ParseAllInfoFiles());
  const std::string path = info.BaseDir + "/project_info.xml";
  EXPECT_EQ(console.Err(), "Attribute 'SupportZvReserve' not found in Tool Info File: " + path +
                               ", skipping\nAttribute 'SupportBinfo' not found in Tool Info File: " + path +
                               ", skipping\n");
  // Querying a skipped attribute returns an empty list and logs "Sub Info Type data is missing".
  EXPECT_TRUE(info.GetInfo(MetaDataInfo::ProjectInfo, MetaDataInfo::SupportBinfo).empty());
  EXPECT_NE(console.Err().find("Sub Info Type data is missing\n"), std::string::npos);
  EXPECT_EQ(info.GetInfo(MetaDataInfo::ToolInfo, MetaDataInfo::Title_Postfix),
            std::vector<std::string>{" (beta)"});
  // "MediaTek" is index 1 in the platform name list.
  EXPECT_EQ(info.GetPlatform(), 1);
}

TEST(MetaDataInfo, ReparsingKeepsOneElementPerFileAndMovesItToTheEnd) {
  TempDir dir;
  dir.WriteFile("project_info.xml", kProjectInfo);
  dir.WriteFile("tool_info.xml", "<ToolInfo><Information Title_Postfix=\"x\"/></ToolInfo>");
  MetaDataInfo info;
  info.BaseDir = dir.Path().string();
  ScopedConsoleCapture console;

  ASSERT_TRUE(info.ParseAllInfoFiles());
  // Reparsing the project file alone moves its element after ToolInfo rather than adding a second
  // one. A full reparse then restores file order: project, then tool.
  ASSERT_TRUE(info.ParseAttributeInfoFile(info.Descriptors[MetaDataInfo::ProjectInfo]));
  EXPECT_EQ(ChildNames(info.MetaDataXmlDoc), (std::vector<std::string>{"ToolInfo", "ProjectInfo"}));
  ASSERT_TRUE(info.ParseAllInfoFiles());
  EXPECT_EQ(ChildNames(info.MetaDataXmlDoc), (std::vector<std::string>{"ProjectInfo", "ToolInfo"}));

  // Reset drops every child but keeps the empty Metadata root.
  info.ResetMetaDataXmlDoc();
  EXPECT_TRUE(ChildNames(info.MetaDataXmlDoc).empty());
  EXPECT_NE(info.MetaDataXmlDoc.FirstChildElement("Metadata"), nullptr);
}

TEST(MetaDataInfo, RefusesQueriesOutsideTheDocumentOrTheTable) {
  MetaDataInfo info;
  // The document is built directly, bypassing the files. Here ToolInfo has no Information child.
  ASSERT_EQ(info.MetaDataXmlDoc.Parse("<Metadata><ProjectInfo><Information Project=\"P\"/></ProjectInfo>"
                                      "<ToolInfo/></Metadata>"),
            tinyxml2::XML_SUCCESS);
  struct Query {
    int32_t type, sub;
    const char* err;
  };
  // Valid types are 0 and 1. Sub-type bounds depend on the type: ToolInfo accepts only 0, and
  // ProjectInfo accepts 0 to 3. Both negative and too-large values are refused.
  const Query queries[] = {
      {2, 0, "Invalid MetaData Info Type: 2\n"},
      {-1, 0, "Invalid MetaData Info Type: -1\n"},
      {MetaDataInfo::ToolInfo, 1, "Invalid SubInfoType Info Type: 1\n"},
      {MetaDataInfo::ProjectInfo, 4, "Invalid SubInfoType Info Type: 4\n"},
      {MetaDataInfo::ProjectInfo, -1, "Invalid SubInfoType Info Type: -1\n"},
      // A package's metadata may hold a type's element without its "Information".
      {MetaDataInfo::ToolInfo, 0, "MetaData Information data is missing\n"},
  };
  for (const Query& q : queries) {
    ScopedConsoleCapture console;
    EXPECT_TRUE(info.GetInfo(q.type, q.sub).empty()) << q.err;
    EXPECT_TRUE(info.GetAttributeInfo(q.type, q.sub).empty()) << q.err;
    // GetInfo and GetAttributeInfo each print the same message, so the expected text appears
    // twice.
    EXPECT_EQ(console.Err(), std::string(q.err) + q.err);
  }

  ScopedConsoleCapture console;
  // After a reset the root exists but is empty ("MetaDataXmlDoc empty"). After Clear there is no
  // root at all ("not init").
  info.ResetMetaDataXmlDoc();
  EXPECT_TRUE(info.GetInfo(MetaDataInfo::ProjectInfo, 0).empty());
  info.MetaDataXmlDoc.Clear();
  EXPECT_TRUE(info.GetInfo(MetaDataInfo::ProjectInfo, 0).empty());
  EXPECT_EQ(console.Err(), "MetaDataXmlDoc empty\nMetaDataXmlDoc not init\n");
}

TEST(MetaDataInfo, PlatformIsTheExactNameIndex) {
  // The name must match exactly. A different case, a trailing blank, an empty value or a missing
  // attribute all give -1.
  const std::pair<const char*, int32_t> cases[] = {
      {"<Information Platform=\"Qualcomm\"/>", 0},
      {"<Information Platform=\"MediaTek\"/>", 1},
      {"<Information Platform=\"mediatek\"/>", -1},
      {"<Information Platform=\"MediaTek \"/>", -1},
      {"<Information Platform=\"\"/>", -1},
      {"<Information/>", -1},
  };
  for (const auto& [information, want] : cases) {
    MetaDataInfo info;
    std::string text = std::string("<Metadata><ProjectInfo>") + information + "</ProjectInfo></Metadata>";
    ASSERT_EQ(info.MetaDataXmlDoc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    ScopedConsoleCapture console;
    EXPECT_EQ(info.GetPlatform(), want) << information;
  }
}
