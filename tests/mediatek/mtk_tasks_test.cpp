// The MediaTek task procedures on one stand-in phone: what each task leaves on the phone
// and in the row, and the faults of the plain procedures that must not come back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/config_provider.h"
#include "config/task_types.h"
#include "mediatek/class_spfl.h"
#include "package/scatter_config.h"
#include "package/zv_reserve_info.h"
#include "support/external_tool.h"
#include "support/global_log_capture.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/package_writer.h"
#include "support/qcom_session_fixture.h"
#include "support/sparse_image_builder.h"
#include "support/status_record.h"

namespace fs = std::filesystem;

namespace {

class MtkTasks : public ::testing::Test {
 protected:
  void SetUp() override { Load(SmallMtkFirmware()); }
  void TearDown() override {
    spfl.reset();
    ExpectLibraryReleased(root);
  }
  void Load(const MtkFirmware& fw, bool package = false) {
    firmware = fw;
    const fs::path folder = env.dir.Path() / "fw";
    fs::remove_all(folder);
    firmware.WriteVendorFolder(folder);
    ASSERT_TRUE(package ? env.LoadPackage(firmware.WritePackage(env.dir.Path())) : env.LoadVendorFolder(folder));
    ApplyMtkTestCategories(*env.description);
  }
  void Category(const std::string& name, int bit) {
    for (PartitionStruct& p : env.description->Partitions) {
      if (p.Name == name) p.CategoryMask |= uint64_t{1} << bit;
    }
  }
  const MtkPartitionSpec& Spec(const std::string& name) const { return firmware.Spec(name); }
  std::string OnPhone(int port, const std::string& name) const {
    const MtkPartitionSpec& p = Spec(name);
    return root.UnitBytes(port, p.region, p.start, p.size);
  }
  void PutOnPhone(int port, const std::string& name, const std::string& bytes) const {
    const MtkPartitionSpec& p = Spec(name);
    root.WriteUnit(port, p.region, p.start, bytes);
  }
  int AddPhone(int port, const StandInPhoneOptions& options = {}) {
    root.AddPhone(port, firmware.PartitionXml(), options);
    return port;
  }
  // One whole task on phone COM<port> as a row runs it.
  int32_t Run(int32_t task, int port = 3, int32_t stage = TASK_STAGE_BACKUP) {
    GlobalConfig.mTaskType = task;
    GlobalConfig.mTaskStage = stage;
    spfl = std::make_unique<ClassSPFL>();
    row = RowRecorder();
    EXPECT_EQ(spfl->Init(env.description.get(), &row, 0), 0);
    spfl->mComPort = port;
    spfl->mPortName = "ttyACM" + std::to_string(port);
    if (const int32_t connected = spfl->DeviceInitialScanConnect()) return connected;
    return spfl->AutoTaskProcess(true);
  }
  std::string Texts() const {
    std::string all;
    for (const std::string& t : row.Texts()) all += t + "\n";
    return all;
  }

  MtkSessionEnvironment env;
  StandInRoot root;
  MtkFirmware firmware;
  RowRecorder row;
  std::unique_ptr<ClassSPFL> spfl;
};

TEST_F(MtkTasks, FlashWritesEveryImageAndErasesMiscFirst) {
  for (bool package : {false, true}) {
    SCOPED_TRACE(package ? "package" : "vendor folder");
    Load(SmallMtkFirmware(), package);
    const int port = AddPhone(package ? 4 : 3);
    PutOnPhone(port, "misc", std::string(0x2000, 'm'));
    PutOnPhone(port, "boot_a", std::string(0x20000, 'o'));
    ASSERT_EQ(Run(TASK_TYPE_FLASH, port), 0) << Texts();
    EXPECT_EQ(OnPhone(port, "preloader_a"), ExpectedRange(firmware.files["preloader.bin"], 0x10000, 4096));
    EXPECT_EQ(OnPhone(port, "boot_a"), ExpectedRange(firmware.files["boot.img"], 0x20000));
    EXPECT_EQ(OnPhone(port, "misc"), std::string(0x2000, '\0'));
    EXPECT_EQ(OnPhone(port, "userdata"), ExpectedRange(SmallSparseUserdataExpanded(), 0x10000));
    EXPECT_EQ(row.Texts(), (std::vector<std::string>{
                               "info:EnterFlashMode", "info:ReadSomeData", "info:FlashPartitions", "info:misc",
                               "info:preloader_a", "info:boot_a", "info:userdata", "info:DisconnectDevice",
                               "done:Task Complete"}));
    const auto start = std::find_if(row.events.begin(), row.events.end(),
                                    [](const RowEvent& e) { return e.code == ROW_PROGRESS_START; });
    ASSERT_NE(start, row.events.end());
    const int32_t range = start->value;
    EXPECT_EQ(range, int32_t((0x3000 + 0x12345 + SmallSparseUserdata().size()) / 1024));
    int32_t last = -1;
    for (const RowEvent& e : row.events) {
      if (e.code == ROW_PROGRESS_POS) last = e.value;
    }
    EXPECT_EQ(last, range);
    const std::vector<std::string> calls = root.Calls(port);
    const auto misc = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.find("ERASE-PARTITION misc") != std::string::npos; });
    const auto boot = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.find("boot_a") != std::string::npos; });
    EXPECT_LT(misc, boot) << "misc first";
  }
}

TEST_F(MtkTasks, PlainImagesAreWrittenAndVerifiedInPieces) {
  MtkFirmware fw = SmallMtkFirmware();
  fw.partitions[2].size = 0xA00000;
  fw.partitions[3].start = 0xA08000;  // the ones after boot_a move on
  for (size_t i = 4; i < fw.partitions.size(); ++i) fw.partitions[i].start = fw.partitions[i - 1].start + fw.partitions[i - 1].size;
  fw.files["boot.img"] = TestContent(0x900000, 23, false);
  Load(fw);
  AddPhone(3);
  ASSERT_EQ(Run(TASK_TYPE_FLASH), 0) << Texts();
  EXPECT_EQ(OnPhone(3, "boot_a"), ExpectedRange(fw.files["boot.img"], 0xA00000));
  size_t writes = 0;
  for (const std::string& doc : root.Documents(3)) {
    if (doc.find("CMD:WRITE-FLASH") == std::string::npos) continue;
    const uint64_t length = std::stoull(doc.substr(doc.find(":0x", doc.find("source_file")) + 3), nullptr, 16);
    EXPECT_LE(length, 4u << 20);
    if (length > 0x10000) ++writes;
  }
  EXPECT_GE(writes, 3u);
}

TEST_F(MtkTasks, ImagesLongerThanTheirPartitionAreRefusedBeforeAnythingIsSent) {
  for (bool package : {false, true}) {
    SCOPED_TRACE(package ? "package" : "loose");
    MtkFirmware fw = SmallMtkFirmware();
    fw.files["boot.img"] = TestContent(0x20001, 5, false);
    Load(fw, package);
    const int port = AddPhone(package ? 6 : 5);
    GlobalLogCapture log;
    EXPECT_EQ(Run(TASK_TYPE_FLASH, port), kSpflFail);
    EXPECT_NE(Texts().find("error:boot_aError(Flash)"), std::string::npos) << Texts();
    EXPECT_EQ(Texts().find("Task Complete"), std::string::npos);
    EXPECT_NE(log.StopAndRead().find(", (131073, 131072) error"), std::string::npos);
    for (const std::string& call : root.Calls(port)) EXPECT_EQ(call.find("WRITE-FLASH UFS-LUA2"), std::string::npos) << call;
  }
}

TEST_F(MtkTasks, APackageFileTableSizeBeyondThePartitionIsRefused) {
  // The digest covers only the partition's size, so only the size check stops this.
  Load(SmallMtkFirmware(), true);
  const int port = AddPhone(7);
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  spfl = std::make_unique<ClassSPFL>();
  ASSERT_EQ(spfl->Init(env.description.get(), &row, 0), 0);
  spfl->PackageReader().GetFileInfo("boot.img")->OriginalLength = 0x7FFFFFFFFFFF;
  spfl->mComPort = port;
  ASSERT_EQ(spfl->DeviceInitialScanConnect(), 0);
  GlobalLogCapture log;
  EXPECT_EQ(spfl->AutoTaskProcess(true), kSpflFail);
  EXPECT_NE(log.StopAndRead().find(", (140737488355327, 131072) error"), std::string::npos);
  for (const std::string& call : root.Calls(port)) EXPECT_EQ(call.find("WRITE-FLASH UFS-LUA2"), std::string::npos) << call;
  EXPECT_EQ(spfl->mPackageReader, nullptr);  // the ended run let its package go
}

TEST_F(MtkTasks, SparseImagesMustFitTheirPartitionAndHoldEveryChunk) {
  struct Case {
    const char* why;
    std::vector<uint8_t> image;
  };
  const std::vector<uint8_t> block(4096, 0x5A);
  std::vector<uint8_t> shortFile = SparseImageBuilder().Raw(block).Raw(block).Bytes();
  shortFile.resize(shortFile.size() - 4096 - 12);  // the second chunk is missing
  PutLe32(shortFile, 20, 2);
  const Case cases[] = {
      {"more blocks than the partition", SparseImageBuilder().Raw(block).DontCare(16).Bytes()},
      {"fewer chunks than the header", shortFile},
  };
  int port = 10;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    MtkFirmware fw = SmallMtkFirmware();
    fw.files["userdata.img"] = std::string(k.image.begin(), k.image.end());
    Load(fw);
    AddPhone(port);
    EXPECT_EQ(Run(TASK_TYPE_FLASH, port), kSpflFail);
    EXPECT_NE(Texts().find("error:userdataError(Flash)"), std::string::npos) << Texts();
    ++port;
  }
}

TEST_F(MtkTasks, ReadBackAndLogsWriteOneFilePerPartitionNamedForThePhone) {
  AddPhone(3, {.productId = "../zv"});
  PutOnPhone(3, "boot_a", std::string(0x20000, 'b'));
  PutOnPhone(3, "logs", std::string(0x3000, 'l'));
  env.description->Partitions[2].ReadBackSelected = true;
  ASSERT_EQ(Run(TASK_TYPE_READBACK), 0) << Texts();
  ASSERT_EQ(Run(TASK_TYPE_READBACK_LOGS), 0) << Texts();
  const std::string folder = env.dir.Slashed() + "ReadBackFiles/";
  EXPECT_EQ(FileText(folder + "ReadBack_ttyACM3_.._zv_boot_a_boot.img"), std::string(0x20000, 'b'));
  EXPECT_EQ(FileText(folder + "ReadBack_ttyACM3_.._zv_logs.bin"), std::string(0x3000, 'l'));
  EXPECT_EQ(FileCount(folder), 2u);
}

TEST_F(MtkTasks, CheckStatusReportsThisRunsRecordOnly) {
  AddPhone(3);
  PutOnPhone(3, "zv_reserve1", StatusRecord(1, 2));
  ASSERT_EQ(Run(TASK_TYPE_CHECK_STATUS), 0) << Texts();
  EXPECT_TRUE(spfl->mDeviceInfo.EverUnlocked);
  const std::string report = FileText(env.dir.Slashed() + "ReadBackFiles/ttyACM3_zv6789_DeviceStatus.txt");
  EXPECT_NE(report.find("Ever Unlocked: "), std::string::npos) << report;

  // The next phone has no record: its run fails and shows nothing of the previous one.
  AddPhone(4);
  GlobalConfig.mTaskType = TASK_TYPE_CHECK_STATUS;
  row = RowRecorder();
  spfl->mComPort = 4;
  spfl->mListWnd = &row;
  ASSERT_EQ(spfl->DeviceInitialScanConnect(), 0);
  EXPECT_EQ(spfl->AutoTaskProcess(true), kSpflFail);
  EXPECT_FALSE(spfl->mDeviceInfo.EverUnlocked);
  EXPECT_NE(Texts().find("error:ReadDeviceStatus Error"), std::string::npos) << Texts();

  // A report that cannot be written fails the run.
  PutOnPhone(4, "zv_reserve1", StatusRecord(1, 2));
  fs::remove_all(spfl->mWorkingPath);
  row = RowRecorder();
  ASSERT_EQ(spfl->DeviceInitialScanConnect(), 0);
  EXPECT_EQ(spfl->AutoTaskProcess(true), kSpflFail);
  EXPECT_NE(Texts().find("error:ReadDeviceStatus Error"), std::string::npos) << Texts();
}

TEST_F(MtkTasks, UpdateBatteryStampsTheDateAndFailuresShowAnError) {
  AddPhone(3);
  ASSERT_EQ(Run(TASK_TYPE_UPDATE_BATTERY_INFO), 0) << Texts();
  EXPECT_EQ(OnPhone(3, "binfo").substr(0, 24), "ZORVANE_MODIFY2024-03-15");
  EXPECT_EQ(row.Texts(), (std::vector<std::string>{"info:EnterFlashMode", "info:ReadSomeData",
                                                   "info:UpateBatteryInfomation", "info:Reading Battery Information",
                                                   "info:Writing Battery Information", "info:DisconnectDevice",
                                                   "done:Task Complete"}));
  GlobalConfig.mBatteryManufactureDate = "not a date";
  EXPECT_EQ(Run(TASK_TYPE_UPDATE_BATTERY_INFO), kSpflFail);
  EXPECT_EQ(row.LastText(), "error:UpateBatteryInfomation Error");
}

TEST_F(MtkTasks, ChangeBoardMovesTheBoardPartitionAndKeepsFilesUntilAllAreRestored) {
  AddPhone(3);
  AddPhone(4);
  const std::string oldBoard = TestContent(0x1000, 41, false);
  PutOnPhone(3, "binfo", oldBoard);
  ASSERT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 3, TASK_STAGE_BACKUP), 0) << Texts();
  ASSERT_EQ(GlobalConfig.BackupCount(), 1u);
  PartitionEncryptInfo record;
  ASSERT_TRUE(GlobalConfig.FindBackupInfo("binfo", 0, &record));
  const fs::path file = fs::path(GlobalConfig.mReadBackDir) / record.FileName;

  // The file is one header and the payload that openssl deciphers to the old board's bytes.
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  ASSERT_GT(bytes.size(), 112u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "ZVENCODE");
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 112), std::vector<uint8_t>(72, 0)) << "no key";
  const fs::path payload = env.dir.Path() / "payload.bin", plain = env.dir.Path() / "plain.bin";
  WriteFileBytes(payload, std::vector<uint8_t>(bytes.begin() + 112, bytes.end()));
  ASSERT_EQ(RunExternalTool({"openssl", "enc", "-d", "-aes-256-cbc", "-K", HexOf({record.Key, record.Key + 32}), "-iv",
                             HexOf({record.Iv, record.Iv + 16}), "-in", payload.string(), "-out", plain.string()}), 0);
  EXPECT_EQ(FileText(plain), oldBoard);

  // A second Backup replaces the record and its file.
  ASSERT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 3, TASK_STAGE_BACKUP), 0) << Texts();
  EXPECT_EQ(GlobalConfig.BackupCount(), 1u);
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(GlobalConfig.FindBackupInfo("binfo", 0, &record));

  ASSERT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 4, TASK_STAGE_RESTORE), 0) << Texts();
  EXPECT_EQ(OnPhone(4, "binfo"), oldBoard);
  EXPECT_EQ(GlobalConfig.BackupCount(), 0u);
  EXPECT_EQ(FileCount(GlobalConfig.mReadBackDir), 0u);
}

TEST_F(MtkTasks, ARestoreThatMissesABackedUpPartitionKeepsTheFiles) {
  Category("logs", 8);
  AddPhone(3);
  AddPhone(4);
  ASSERT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 3, TASK_STAGE_BACKUP), 0) << Texts();
  ASSERT_EQ(GlobalConfig.BackupCount(), 2u);
  for (PartitionStruct& p : env.description->Partitions) {
    if (p.Name == "logs") p.CategoryMask = 0;
  }
  EXPECT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 4, TASK_STAGE_RESTORE), kSpflFail);
  EXPECT_NE(Texts().find("error:Not Restored logs, Backup Kept"), std::string::npos) << Texts();
  EXPECT_EQ(FileCount(GlobalConfig.mReadBackDir), 2u);
  EXPECT_EQ(GlobalConfig.BackupCount(), 2u);
}

TEST_F(MtkTasks, ChangeBoardRefusesWhatItCannotTrust) {
  AddPhone(3);
  AddPhone(4);
  // A tiny partition: the cipher text is a whole block longer than the data.
  MtkFirmware fw = SmallMtkFirmware();
  fw.partitions[4].size = 5;
  Load(fw);
  AddPhone(5);
  PutOnPhone(5, "binfo", "12345");
  ASSERT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 5, TASK_STAGE_BACKUP), 0) << Texts();
  PartitionEncryptInfo record;
  ASSERT_TRUE(GlobalConfig.FindBackupInfo("binfo", 0, &record));
  const fs::path file = fs::path(GlobalConfig.mReadBackDir) / record.FileName;
  EXPECT_EQ(fs::file_size(file), 112u + 16u);

  // Sizes in the header that do not describe the file are refused.
  std::vector<uint8_t> bytes = ReadFileBytes(file);
  bytes[24] = 0x40;  // the original size
  WriteFileBytes(file, bytes);
  GlobalLogCapture log;
  EXPECT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 5, TASK_STAGE_RESTORE), kSpflFail);
  EXPECT_NE(log.StopAndRead().find("[ChangeBoard] Fail to Get correct Header from File: " + file.string()),
            std::string::npos);
  EXPECT_EQ(row.LastText(), "error:ChangeBoard Error");

  // An unknown stage fails even where no partition is in the category.
  for (PartitionStruct& p : env.description->Partitions) p.CategoryMask = 0;
  EXPECT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 5, 7), kSpflFail);
  EXPECT_EQ(row.LastText(), "error:ChangeBoard Error");
}

TEST_F(MtkTasks, ABackupThatCannotBeWrittenLeavesNoFileAndNoRecord) {
  AddPhone(3);
  const fs::path blocked = env.dir.Path() / "blocked";
  std::ofstream(blocked) << "a file where the folder should be";
  GlobalConfig.mReadBackDir = (blocked / "ReadBackFiles").string();
  GlobalLogCapture log;
  EXPECT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 3, TASK_STAGE_BACKUP), kSpflFail);
  EXPECT_NE(log.StopAndRead().find("[ChangeBoard] Fail to open File: "), std::string::npos);
  EXPECT_EQ(GlobalConfig.BackupCount(), 0u);
  EXPECT_FALSE(fs::exists(fs::current_path() / "\\"));
  EXPECT_EQ(row.LastText(), "error:ChangeBoard Error");
}

TEST_F(MtkTasks, AStopBeforeTheRunIsKeptAndEndsItWithoutTaskComplete) {
  AddPhone(3);
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  spfl = std::make_unique<ClassSPFL>();
  ASSERT_EQ(spfl->Init(env.description.get(), &row, 0), 0);
  spfl->mComPort = 3;
  ASSERT_EQ(spfl->DeviceInitialScanConnect(), 0);
  spfl->mStopRequested = true;
  EXPECT_EQ(spfl->AutoTaskProcess(true), kSpflStopped);
  EXPECT_EQ(Texts(), "");
  EXPECT_EQ(OnPhone(3, "boot_a"), std::string(0x20000, '\0')) << "nothing flashed";
  EXPECT_EQ(spfl->mSession, 0);
}

TEST_F(MtkTasks, AnUnpluggedPhoneFailsTheFlashWithAnErrorRow) {
  AddPhone(3, {.settings = {"hangup_after_bytes=8192"}});
  EXPECT_EQ(Run(TASK_TYPE_FLASH), kSpflFail);
  EXPECT_EQ(row.LastText(), "error:preloader_aError(Flash)");
}

TEST_F(MtkTasks, AFlashWithNothingSelectedStillCompletes) {
  for (PartitionStruct& p : env.description->Partitions) p.FlashSelected = false;
  AddPhone(3);
  ASSERT_EQ(Run(TASK_TYPE_FLASH), 0);
  EXPECT_EQ(row.Texts(), (std::vector<std::string>{"info:EnterFlashMode", "info:ReadSomeData", "info:DisconnectDevice",
                                                   "done:Task Complete"}));
  ASSERT_EQ(Run(42), 0);
}

}  // namespace
