/*
 * Checks how ConfigProvider finds a package image in its working folder and reads options from the
 * package's metadata XML. PackageFolder writes real packages from a one-file firmware folder, and
 * RecordingChooser takes the place of the file dialog by recording each request and returning a
 * preset answer. With exactly one package, ReadImage opens it. With several, it asks the chooser,
 * and with no chooser or an empty answer it fails and leaves no image type. ReadMetaDataOptions
 * reads the project and option attributes only when the image type is a package.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "config/config_provider.h"
#include "core/base/console.h"
#include "support/global_log_capture.h"
#include "support/package_writer.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class RecordingChooser : public PackageFileChooser {
 public:
  // The answer starts empty, and an empty answer is treated as no file chosen.
  std::string ChooseFile(const FileDialogRequest& request) override {
    requests.push_back(request);
    return answer;
  }
  std::string answer;
  std::vector<FileDialogRequest> requests;
};

std::string Metadata(const std::string& projectInfo, const std::string& toolInfo) {
  // The attribute text is inserted verbatim into the ProjectInfo and ToolInfo Information
  // elements, so callers pass whole attribute lists or nothing.
  return "<Metadata><ProjectInfo><Information " + projectInfo + "/></ProjectInfo><ToolInfo><Information " +
         toolInfo + "/></ToolInfo></Metadata>";
}

// A working folder with package images written from a small firmware folder.
class PackageFolder {
 public:
  PackageFolder() {
    fs::create_directory(firmware.Path() / "src");
    std::ofstream(firmware.Path() / "src" / "boot.img") << "boot image";
    PackagedFileSpec boot;
    boot.name = "boot.img";
    manifest.files.push_back(boot);
    manifest.metadataXml = Metadata("Project=\"47113\" Platform=\"Qualcomm\"", "Title_Postfix=\"\"");
  }
  std::string AddPackage(const std::string& name) {
    fs::path out = work.Path() / name;
    // Every package written holds the same boot.img and metadata; only the file name differs.
    EXPECT_TRUE(WritePackage(firmware.Path() / "src", manifest, out));
    return out.string();
  }
  std::unique_ptr<ConfigProvider> Config(PackageFileChooser* chooser = nullptr) {
    return std::make_unique<ConfigProvider>(
        ConfigEnvironment{.currentDir = work.Path().string(), .chooser = chooser});
  }

  TempDir firmware;
  TempDir work;
  PackageManifest manifest;
};

TEST(ConfigImage, OpensTheOnePackageOfTheWorkingFolder) {
  PackageFolder folder;
  std::string path = folder.AddPackage("fw.zvpi");
  auto config = folder.Config();
  ASSERT_TRUE(config->ReadImage());
  EXPECT_EQ(config->mPackageFilePath, path);
  EXPECT_EQ(config->mImagePath, path);
  EXPECT_EQ(config->mImageType, IMAGE_TYPE_PACKAGE);
  ASSERT_EQ(config->mRawProgramConfig.PartitionTable.size(), 1u);
  EXPECT_EQ(config->mRawProgramConfig.PartitionTable[0].Partition.Name, "boot");

  EXPECT_EQ(config->GetImageProject(), "47113");
  // The project name read from the image maps to an id, and setting that project fills in the
  // product name.
  EXPECT_TRUE(config->SetProject(config->GetProjectIdByName(config->GetImageProject())));
  EXPECT_EQ(config->mProductName, "Zorvane Aster");
}

TEST(ConfigImage, ChoosesAmongSeveralPackagesOrGivesUp) {
  PackageFolder folder;
  folder.AddPackage("a.zvpi");
  std::string second = folder.AddPackage("b.zvpi");
  RecordingChooser chooser;
  auto config = folder.Config(&chooser);

  EXPECT_FALSE(config->ReadImage());
  ASSERT_EQ(chooser.requests.size(), 1u);
  // The one request is checked field by field: default extension, filter string and the working
  // folder as the starting path.
  EXPECT_EQ(chooser.requests[0].defaultExtension, "txt");
  EXPECT_EQ(chooser.requests[0].filter, "zvpi File(*.zvpi)|*.zvpi||");
  EXPECT_EQ(chooser.requests[0].initialPath, folder.work.Slashed());
  EXPECT_EQ(config->mImageType, IMAGE_TYPE_NONE);

  // Once the chooser names the second package, the same provider reads it.
  chooser.answer = second;
  ASSERT_TRUE(config->ReadImage());
  EXPECT_EQ(config->mImagePath, second);

  // With two packages and no chooser, reading fails.
  auto withoutChooser = folder.Config();
  EXPECT_FALSE(withoutChooser->ReadImage());
}

TEST(ConfigImage, LogsTheStepsOfReadingAnImage) {
  GlobalLogCapture capture;
  PackageFolder folder;
  auto empty = folder.Config();
  EXPECT_FALSE(empty->ReadImage());  // nothing in the folder: silent
  // Asking for the project without a package logs the "not Package Image" error that is checked
  // below.
  EXPECT_EQ(empty->GetImageProject(), "");

  std::string path = folder.AddPackage("fw.zvpi");
  auto config = folder.Config();
  ASSERT_TRUE(config->ReadImage());
  folder.AddPackage("other.zvpi");
  auto cancelled = folder.Config();
  // Two packages and no chooser produce the "No Image had be Chosen" line.
  EXPECT_FALSE(cancelled->ReadImage());

  std::string log = capture.StopAndRead();
  EXPECT_NE(log.find("Error, cannot get Image Project ID due to not Package Image\n"), std::string::npos);
  // The successful read is the one that names this package's path.
  size_t imagePath = log.find("Image Path: " + path + "\n");
  ASSERT_NE(imagePath, std::string::npos) << log;
  // The log holds several reads, so rfind from this path finds the steps of the same successful
  // read.
  size_t reading = log.rfind("Reading Image...\n", imagePath);
  size_t success = log.rfind("Reading Image Successfully\n", imagePath);
  size_t imageType = log.find("Image Type: Package\n", imagePath);
  ASSERT_NE(reading, std::string::npos) << log;
  EXPECT_TRUE(reading < success && success < imagePath && imagePath < imageType) << log;
  EXPECT_NE(log.find("No Image had be Chosen\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Reading Image...\n", imageType), std::string::npos) << "a cancelled choice reads nothing";
}

TEST(ConfigImage, AnUnreadablePackageLeavesNoImageType) {
  TempDir work;
  // The file has the package extension but no package content.
  work.WriteFile("broken.zvpi", "not a package");
  ConfigProvider config(ConfigEnvironment{.currentDir = work.Path().string()});
  EXPECT_FALSE(config.ReadImage());
  EXPECT_EQ(config.mImageType, IMAGE_TYPE_NONE);
  EXPECT_TRUE(config.mImagePath.empty());
}

TEST(ConfigImage, MetadataOptionsAcceptOnlyOneOrTrue) {
  struct Case {
    std::string metadata;
    bool zvReserve, binfo, hasTitle;
    std::string title, project;
  };
  // Only the exact strings "1" and "true" turn an option on, so "True", "0", "1 " and "yes" all
  // give false. A non-empty Title_Postfix sets the title, leading space kept. A missing ToolInfo
  // or Project attribute gives no title or an empty project.
  const Case cases[] = {
      {Metadata("Project=\"47312T\" SupportZvReserve=\"True\" SupportBinfo=\"true\"", "Title_Postfix=\"\""),
       false, true, false, "", "47312T"},
      {Metadata("Project=\"47113\" SupportZvReserve=\"1\" SupportBinfo=\"0\"", "Title_Postfix=\" (lab)\""),
       true, false, true, " (lab)", "47113"},
      {Metadata("Project=\"\" SupportZvReserve=\"1 \" SupportBinfo=\"yes\"", ""), false, false, false, "", ""},
      {"<Metadata><ProjectInfo><Information SupportBinfo=\"1\"/></ProjectInfo></Metadata>", false, true, false,
       "", ""},
  };
  for (const Case& c : cases) {
    ConfigProvider config(ConfigEnvironment{.currentDir = "/"});
    // The metadata is parsed straight into the reader's document. The image type is set by hand
    // because options are read only for packages.
    ASSERT_EQ(config.mPackageReader.MetaData().MetaDataXmlDoc.Parse(c.metadata.c_str()), tinyxml2::XML_SUCCESS);
    config.mImageType = IMAGE_TYPE_PACKAGE;
    config.ReadMetaDataOptions();
    EXPECT_EQ(config.mSupportZvReserve, c.zvReserve) << c.metadata;
    EXPECT_EQ(config.mSupportBinfo, c.binfo) << c.metadata;
    EXPECT_EQ(config.mHasTitlePostfix, c.hasTitle) << c.metadata;
    EXPECT_EQ(config.mTitlePostfix, c.title) << c.metadata;
    EXPECT_EQ(config.GetImageProject(), c.project) << c.metadata;
  }
}

TEST(ConfigImage, MissingOrEmptyMetadataClearsTheOptionsAndKeepsTheTitle) {
  const std::pair<const char*, const char*> cases[] = {
      {"<Metadata/>", "MetaDataXmlDoc empty\n"},
      {"<Other/>", "MetaDataXmlDoc not init\n"},
  };
  for (const auto& [document, message] : cases) {
    ConfigProvider config(ConfigEnvironment{.currentDir = "/"});
    config.mPackageReader.MetaData().MetaDataXmlDoc.Parse(document);
    config.mImageType = IMAGE_TYPE_PACKAGE;
    // The options and title are set beforehand, to show that the options are cleared while the
    // title is kept.
    config.mSupportZvReserve = config.mSupportBinfo = true;
    config.mTitlePostfix = "kept";
    config.mHasTitlePostfix = true;
    ScopedConsoleCapture console;
    config.ReadMetaDataOptions();
    EXPECT_EQ(config.GetImageProject(), "");
    EXPECT_FALSE(config.mSupportZvReserve);
    EXPECT_FALSE(config.mSupportBinfo);
    EXPECT_EQ(config.mTitlePostfix, "kept");
    EXPECT_TRUE(config.mHasTitlePostfix);
    EXPECT_NE(console.Err().find(message), std::string::npos) << console.Err();
  }
}

TEST(ConfigImage, VendorFolderKeepsTheOptions) {
  ConfigProvider config(ConfigEnvironment{.currentDir = "/"});
  config.mPackageReader.MetaData().MetaDataXmlDoc.Parse(
      Metadata("Project=\"47113\" SupportZvReserve=\"1\" SupportBinfo=\"1\"", "Title_Postfix=\"x\"").c_str());
  // For a bulk image, even valid metadata leaves every option off and the project empty.
  config.mImageType = IMAGE_TYPE_BULK;
  config.ReadMetaDataOptions();
  EXPECT_FALSE(config.mSupportZvReserve);
  EXPECT_FALSE(config.mSupportBinfo);
  EXPECT_FALSE(config.mHasTitlePostfix);
  EXPECT_EQ(config.GetImageProject(), "");
}

}  // namespace
