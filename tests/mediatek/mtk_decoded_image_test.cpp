// The file a packaged plain image is decoded into for the vendor library is the tool's own:
// whatever someone put at the name a run used (a file, or a link to a file elsewhere) is
// never written through nor overwritten by the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/config_provider.h"
#include "config/task_types.h"
#include "mediatek/class_spfl.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/qcom_session_fixture.h"
#include "support/session_config.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A Flash of boot_a alone from the package onto phone COM3.
int32_t FlashBoot(MtkSessionEnvironment& env, StandInRoot& root) {
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  for (PartitionStruct& p : env.description->Partitions) p.FlashSelected = p.Name == "boot_a";
  RowRecorder row;
  ClassSPFL spfl;
  EXPECT_EQ(spfl.Init(env.description.get(), &row, 0, env.Plan(), SessionShared()), 0);
  spfl.UsePort(3, "ttyACM3");
  root.Replug(3);
  if (const int32_t connected = spfl.DeviceInitialScanConnect()) return connected;
  return spfl.AutoTaskProcess(env.Plan());
}

// The file the library was told to write boot_a from.
std::string SourceFileOfBoot(const StandInRoot& root) {
  std::string source;
  for (const std::string& doc : root.Documents(3)) {
    if (doc.find("CMD:WRITE-PARTITION") == std::string::npos || doc.find(">boot_a<") == std::string::npos) continue;
    const size_t begin = doc.find("<source_file>") + 13;
    source = doc.substr(begin, doc.find("</source_file>") - begin);
  }
  return source;
}

TEST(MtkDecodedImage, WhatLiesAtTheNameALastRunUsedIsNeverWrittenThrough) {
  MtkSessionEnvironment env;
  StandInRoot root;
  const MtkFirmware firmware = SmallMtkFirmware();
  ASSERT_TRUE(env.LoadPackage(firmware.WritePackage(env.dir.Path())));
  ApplyMtkTestCategories(*env.description);
  root.AddPhone(3, firmware.PartitionXml());
  ASSERT_EQ(FlashBoot(env, root), 0);
  const fs::path used = SourceFileOfBoot(root);
  ASSERT_FALSE(used.empty());
  ASSERT_FALSE(fs::exists(used)) << "removed once written";

  // Someone who can write the folder plants a link to a file elsewhere at that name, or a
  // file of their own: the next run leaves both as they are (or gone), whatever name it uses.
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    TempDir outside;
    const fs::path target = outside.WriteFile("precious", "not firmware");
    fs::create_directories(used.parent_path());
    if (link) {
      fs::create_symlink(target, used);
    } else {
      std::ofstream(used) << "someone else's";
    }
    FlashBoot(env, root);
    EXPECT_TRUE(FileText(target) == "not firmware") << "written through";
    std::error_code ec;
    const fs::file_status at = fs::symlink_status(used, ec);
    if (link) {
      EXPECT_TRUE(!fs::exists(at) || fs::is_symlink(at)) << "never replaced by the decoded image";
    } else {
      EXPECT_TRUE(!fs::exists(at) || FileText(used) == "someone else's");
    }
    fs::remove(used, ec);
  }
  ExpectLibraryReleased(root);
}

}  // namespace
