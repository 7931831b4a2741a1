// What the two partition models write to the run log.
#include <gtest/gtest.h>

#include "package/rawprogram_config.h"
#include "package/scatter_config.h"
#include "support/global_log_capture.h"
#include "support/temp_dir.h"

// ReadAllConfigFile is called before CheckAllFileExist, so the first expected line is its refusal.
// The check then fails on the per-LUN search and must name the file it found only in another
// letter case.
TEST(PartitionModelLog, RawProgramNamesWhatWasFoundAndWhatFailed) {
  GlobalLogCapture capture;
  TempDir dir;
  const std::string folder = dir.Slashed();
  // rawprogram0.xml is written with the others, yet the log still reports the LUN-0 name as
  // missing, because the LUN-0 file is looked up as rawprogram_unsparse0_no_persist.xml.
  for (int i = 0; i < 6; ++i) dir.WriteFile("rawprogram" + std::to_string(i) + ".xml", "<data/>");
  dir.WriteFile("RawProgram_Unsparse0_No_Persist.xml", "<data/>");
  RawProgramConfig qualcomm;
  qualcomm.ImageDirectory = &folder;
  EXPECT_FALSE(qualcomm.ReadAllConfigFile());
  EXPECT_FALSE(qualcomm.CheckAllFileExist());

  const std::string log = capture.StopAndRead();
  ExpectLinesInOrder(log, {
      "<0> [ReadAllConfigFile] Patch or RawProgram type is unknown, need call CheckAllFileExist first\n",
      "<3> rawprogram_unsparse_all_no_persist.xml not found, find each partition rawprogram config...\n",
      "<3> rawprogram_unsparse0_no_persist.xml not found\n",
      "Found RawProgram_Unsparse0_No_Persist.xml instead of rawprogram_unsparse0_no_persist.xml: "
      "file names are case-sensitive\n",
  });
  // std::string::find is case-sensitive, so the capital Patch in the refusal line does not match
  // this lowercase word.
  EXPECT_EQ(log.find("patch"), std::string::npos) << "the patch files are not looked for";
}

TEST(PartitionModelLog, ScatterNamesWhatFailed) {
  GlobalLogCapture capture;
  TempDir dir;
  const std::string folder = dir.Slashed();
  ScatterConfig mediatek;
  // The folder with escaped bytes fails as a path format error, while the plain missing folder
  // fails as a WorkPath error.
  EXPECT_FALSE(mediatek.SetWorkingPath(folder + "caf\xC3\xA9/"));
  EXPECT_FALSE(mediatek.SetWorkingPath(folder + "missing/"));
  const char empty[] = "";
  EXPECT_FALSE(mediatek.SetFlashXml(empty, 0));
  const std::string noUfs = "<root><storage_type name=\"EMMC\"/></root>";
  EXPECT_FALSE(mediatek.SetPartitionXml(noUfs.data(), noUfs.size()));
  EXPECT_FALSE(mediatek.SetPartitionXml("<root>", 6));

  // Each failing setter writes one line, and the lines appear here in call order; the number in
  // each error is compared as text only.
  ExpectLinesInOrder(capture.StopAndRead(), {
      "<3> LINE_105 SetWorkingPath(), error(path format)\n",
      "<3> LINE_111 SetWorkingPath(), error(WorkPath)\n",
      "<3> LINE_140 SetFlashXml(),   error(13)\n",
      "<3> LINE_208 SetPartitionXml(),   error\n",
      "<3> LINE_193 SetPartitionXml(),   error(14)\n",
  });
}
