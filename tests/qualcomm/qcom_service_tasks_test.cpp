// Check Status, Update Battery Info and Change Board in whole sessions against simulated
// phones: the report, the battery record, board partitions moved from one phone to another,
// and the runs that must fail without losing or inventing data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "config/partition_categories.h"
#include "qualcomm/qcom_device_flasher.h"
#include "support/logged_run.h"
#include "support/package_writer.h"
#include "support/planted_link.h"
#include "support/qcom_session_fixture.h"
#include "support/session_config.h"

namespace fs = std::filesystem;

namespace {

// Drives a QcomDeviceFlasher through whole tasks against SimulatedQcomPhone instances and checks
// what ends up on the phone's LUN 0, in the read-back folder and in the row recorder. Every
// session follows one order: the task type and stage are set in GlobalConfig, PrepareRun takes the
// device with a plan and shared state, StartFlashQcomDevice does the work, and afterwards the port
// must be closed. Board content sits at the two sector offsets in kBinfoOffsets; WriteBoard plants
// it and ReadBoard reads it back for before-and-after comparison. GlobalConfig and the loaded
// partition table are shared by all sessions of a test, so an edit made for one run carries into
// the later runs of that test.
const uint64_t kBinfoOffsets[2] = {41 * kSimSectorSize, 46 * kSimSectorSize};

class QcomServiceTasksTest : public ::testing::Test {
 protected:
  // The flasher gets index 0 and the row recorder. The standard firmware is written as a vendor
  // folder under the temporary directory and loaded, so every test starts from the standard
  // partition table.
  QcomServiceTasksTest() : flasher(0, &row) {
    StandardFirmware().WriteVendorFolder(env.dir.Path() / "fw");
    EXPECT_TRUE(env.LoadVendorFolder(env.dir.Path() / "fw"));
  }

  // Every phone uses the fixture's folder and the port ttyUSB4. Reusing a name reopens the same
  // storage, which lets a later run see what an earlier one wrote. adjust changes the Firehose or
  // phone simulation, for example to inject a NAK.
  std::unique_ptr<SimulatedQcomPhone> Phone(const std::string& name, const SimulatedQcomPhone::Adjust& adjust = {}) {
    return std::make_unique<SimulatedQcomPhone>(env.dir.Path(), name, "ttyUSB4", adjust);
  }

  // Events are cleared first, so indices into row.Texts() and row.events count from the start of
  // this session. The port is checked closed after every run, whether it failed or succeeded.
  QcomTaskResult Run(SimulatedQcomPhone& phone) {
    row.events.clear();
    EXPECT_TRUE(flasher.PrepareRun(phone.Device(), SessionPlan(), SessionShared()));
    const QcomTaskResult result = flasher.StartFlashQcomDevice();
    EXPECT_FALSE(flasher.port.handle->IsOpen());
    return result;
  }

  // Board content of a phone: one distinct sector per binfo entry.
  static std::vector<std::string> WriteBoard(SimulatedQcomPhone& phone, uint32_t seed) {
    std::vector<std::string> board;
    for (uint64_t offset : kBinfoOffsets) {
      // seed++ gives each entry its own content: seed 20 fills the first entry from seed 20 and
      // the second from seed 21.
      board.push_back(TestContent(kSimSectorSize, seed++, false));
      phone.WriteLun(0, offset, board.back());
    }
    return board;
  }
  static std::vector<std::string> ReadBoard(SimulatedQcomPhone& phone) {
    // Returned in the same order as WriteBoard's result, so the two vectors compare element by
    // element.
    return {phone.LunBytes(0, kBinfoOffsets[0], kSimSectorSize), phone.LunBytes(0, kBinfoOffsets[1], kSimSectorSize)};
  }

  QcomSessionEnvironment env;
  RowRecorder row;
  // Declared after row, so row is already constructed when the flasher's constructor receives its
  // address.
  QcomDeviceFlasher flasher;
};

TEST_F(QcomServiceTasksTest, CheckStatusReportsThisPhoneAndNeverAnEarlierOne) {
  GlobalConfig.mTaskType = TASK_TYPE_CHECK_STATUS;
  auto first = Phone("first");
  // The record planted here must produce the report text checked below. The report is named from
  // the port and serial.
  first->WriteLun(0, kStatusOffset, StatusRecord(0x01, 0x00));
  ASSERT_EQ(Run(*first), QCOM_SUCCESS);
  const fs::path report = fs::path(GlobalConfig.mReadBackDir) / "ttyUSB4_0x12345678_DeviceStatus.txt";
  EXPECT_EQ(FileText(report), "SKU: ROW\nEver Unlocked: Yes\n");
  EXPECT_TRUE(flasher.reserveInfo.EverUnlocked);
  // Index 7 is the first message after the bring-up messages of the session.
  EXPECT_EQ(row.Texts()[7], "info:Reading Device Status");

  // A phone whose record does not decode, then firmware without the status partition.
  auto blank = Phone("blank");
  // No record is planted on this phone, so decoding fails. EverUnlocked reads false again, which
  // shows the previous run's value does not carry over.
  EXPECT_EQ(Run(*blank), QCOM_STEP_FAILED);
  EXPECT_EQ(row.LastText(), "error:Fail to Decrypt Device Status");
  EXPECT_FALSE(flasher.reserveInfo.EverUnlocked);

  // With every category bit cleared on zv_reserve1, no partition belongs to device status, so the
  // lookup fails even though a valid record is planted.
  env.Partition("zv_reserve1")->Partition.CategoryMask = 0;
  auto again = Phone("again");
  again->WriteLun(0, kStatusOffset, StatusRecord(0x01, 0x00));
  EXPECT_EQ(Run(*again), QCOM_STEP_FAILED);
  EXPECT_EQ(row.LastText(), "error:No Device Status Found");
  EXPECT_FALSE(flasher.reserveInfo.EverUnlocked);
}

// Called directly, without a phone. The slash in the port name becomes an underscore in the file
// name, and the default DeviceRecord contributes serial 0x0.
TEST_F(QcomServiceTasksTest, StatusReportStaysInsideAReadBackFolderThatExists) {
  flasher.reserveInfo.EverUnlocked = true;
  DeviceRecord device;
  device.portName = "../ttyUSB4";
  flasher.PrepareRun(device, SessionPlan(), SessionShared());
  EXPECT_EQ(flasher.SaveDeviceStatus(), 0);
  EXPECT_TRUE(fs::exists(fs::path(GlobalConfig.mReadBackDir) / ".._ttyUSB4_0x0_DeviceStatus.txt"));

  env.dir.WriteFile("plain-file");
  // A folder below a regular file can never be created, and an empty path names no folder. Both
  // must return the same failure code and must not fall back to the root or the current directory.
  const std::string unusable[] = {(env.dir.Path() / "plain-file" / "ReadBackFiles").string(), ""};
  for (const std::string& folder : unusable) {
    GlobalConfig.mReadBackDir = folder;
    flasher.PrepareRun(device, SessionPlan(), SessionShared());
    EXPECT_EQ(flasher.SaveDeviceStatus(), static_cast<int32_t>(0x80004005)) << folder;
    EXPECT_FALSE(fs::exists(fs::path("/") / ".._ttyUSB4_0x0_DeviceStatus.txt"));
    EXPECT_FALSE(fs::exists(fs::current_path() / ".._ttyUSB4_0x0_DeviceStatus.txt"));
  }
}

TEST_F(QcomServiceTasksTest, TheStatusReportReplacesALinkAtItsNameAndFitsALongPortName) {
  flasher.reserveInfo.EverUnlocked = true;
  DeviceRecord device;
  device.portName = "ttyUSB4";
  flasher.PrepareRun(device, SessionPlan(), SessionShared());
  // PlantedLink places a link at the report's exact name. The save must replace the link itself
  // rather than write through it, leaving the link's target untouched.
  const PlantedLink link(fs::path(GlobalConfig.mReadBackDir) / "ttyUSB4_0x0_DeviceStatus.txt");
  EXPECT_EQ(flasher.SaveDeviceStatus(), 0);
  EXPECT_TRUE(link.OutsideUntouched());
  EXPECT_TRUE(link.Replaced());
  EXPECT_NE(FileText(link.At()).find("Ever Unlocked: Yes\n"), std::string::npos);

  // 250 characters plus "_0x0_DeviceStatus.txt" (21) makes 271, past the usual 255-byte file-name
  // limit. Exactly one report must still appear, keeping the port prefix and the suffix.
  device.portName = std::string(250, 'p');
  flasher.PrepareRun(device, SessionPlan(), SessionShared());
  EXPECT_EQ(flasher.SaveDeviceStatus(), 0);
  size_t reports = 0;
  for (const auto& item : fs::directory_iterator(GlobalConfig.mReadBackDir)) {
    const std::string name = item.path().filename().string();
    if (name.starts_with("ppp") && name.ends_with("_DeviceStatus.txt")) ++reports;
  }
  EXPECT_EQ(reports, 1u);
}

TEST_F(QcomServiceTasksTest, UpdateBatteryInfoStampsTheChosenDateIntoEveryBatteryEntry) {
  GlobalConfig.mTaskType = TASK_TYPE_UPDATE_BATTERY_INFO;
  auto phone = Phone("phone");
  WriteBoard(*phone, 20);
  ASSERT_EQ(Run(*phone), QCOM_SUCCESS);
  // The date is the one the fixture's configuration already holds. Each entry becomes the marker
  // and date, padded with zeros to one sector.
  std::string stamped = "ZORVANE_MODIFY2024-03-15";
  stamped.resize(kSimSectorSize, '\0');
  EXPECT_EQ(ReadBoard(*phone), (std::vector<std::string>{stamped, stamped}));
  const std::vector<std::string> texts = row.Texts();
  // After the bring-up messages come one reading message, one flashing message per binfo entry,
  // and completion.
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 7, texts.end()),
            (std::vector<std::string>{"info:Reading Battery Infomation", "info:Flashing binfo", "info:Flashing binfo",
                                      "done:Task Complete"}));
  EXPECT_EQ(row.events[1].value, 4);                        // each entry read and written
  EXPECT_EQ(row.events[row.events.size() - 2].value, 4);
}

// The run is the plan's: what the configuration says once the plan is made reaches it not.
TEST_F(QcomServiceTasksTest, ARunFollowsItsPlanWhateverTheConfigurationSaysLater) {
  GlobalConfig.mTaskType = TASK_TYPE_UPDATE_BATTERY_INFO;
  auto phone = Phone("phone");
  WriteBoard(*phone, 20);
  ASSERT_TRUE(flasher.PrepareRun(phone->Device(), SessionPlan(), SessionShared()));
  // Every setting changed after PrepareRun is ignored. The board still gets the planned date, and
  // the phone is still reset, because the plan asked for a reboot.
  GlobalConfig.mTaskType = TASK_TYPE_CHANGE_BOARD;
  GlobalConfig.mBatteryManufactureDate = "2025-01-01";
  GlobalConfig.mProjectId = 0;
  GlobalConfig.mRebootAfterComplete = false;
  GlobalConfig.mRawProgramConfig.PartitionTable.clear();
  ASSERT_EQ(flasher.StartFlashQcomDevice(), QCOM_SUCCESS);
  std::string stamped = "ZORVANE_MODIFY2024-03-15";
  stamped.resize(kSimSectorSize, '\0');
  EXPECT_EQ(ReadBoard(*phone), (std::vector<std::string>{stamped, stamped}));
  EXPECT_EQ(phone->WaitForPowerMode(), "reset");
}

TEST_F(QcomServiceTasksTest, BatteryRunsThatCannotCompleteSayWhyAndWriteNothing) {
  struct Case {
    const char* name;
    const char* date;
    const char* sectorSize;
    const char* text;
  };
  // One case is a calendar date that does not exist; the other is a sector size of zero, whose
  // message ends with the label and a space. In both cases the board must stay as written.
  const Case cases[] = {
      {"date refused", "2024-02-30", "4096", "error:Fail to Update Battery Information"},
      {"sector size 0", "2024-03-15", "0", "error:Invalid Partition Size binfo "},
  };
  GlobalConfig.mTaskType = TASK_TYPE_UPDATE_BATTERY_INFO;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalConfig.mBatteryManufactureDate = c.date;
    // Sector size is held as text on every program node of binfo. Each case sets its own value,
    // since the previous case's value would otherwise remain.
    for (ProgramNodeStruct& node : env.Partition("binfo")->ProgramNodes) node.SECTOR_SIZE_IN_BYTES = c.sectorSize;
    auto phone = Phone(c.name);
    const std::vector<std::string> board = WriteBoard(*phone, 30);
    EXPECT_EQ(Run(*phone), QCOM_STEP_FAILED);
    EXPECT_EQ(row.LastText(), c.text);
    EXPECT_EQ(ReadBoard(*phone), board);
  }
}

TEST_F(QcomServiceTasksTest, ChangeBoardMovesTheBoardPartitionsToTheNewPhoneAndRemovesTheBackup) {
  GlobalConfig.mTaskType = TASK_TYPE_CHANGE_BOARD;
  auto oldBoard = Phone("old");
  const std::vector<std::string> board = WriteBoard(*oldBoard, 40);
  ASSERT_EQ(Run(*oldBoard), QCOM_SUCCESS);
  // No stage was set, and the run backed up, as the two records and two files show.
  EXPECT_EQ(GlobalConfig.BackupCount(), 2u);
  EXPECT_EQ(FileCount(GlobalConfig.mReadBackDir), 2u);
  for (const auto& file : fs::directory_iterator(GlobalConfig.mReadBackDir))
    EXPECT_EQ(FileText(file.path()).find(board[0].substr(0, 64)), std::string::npos);  // enciphered

  // Restore writes the saved entries onto a phone with a different board, then removes both the
  // backup records and their files.
  GlobalConfig.mTaskStage = TASK_STAGE_RESTORE;
  auto newBoard = Phone("new");
  WriteBoard(*newBoard, 50);
  ASSERT_EQ(Run(*newBoard), QCOM_SUCCESS);
  EXPECT_EQ(ReadBoard(*newBoard), board);
  EXPECT_EQ(GlobalConfig.BackupCount(), 0u);
  EXPECT_EQ(FileCount(GlobalConfig.mReadBackDir), 0u);
}

TEST_F(QcomServiceTasksTest, ABackupCutShortIsReplacedWholeByTheNextBackup) {
  GlobalConfig.mTaskType = TASK_TYPE_CHANGE_BOARD;
  // The second binfo read (command 6, after the four of the bring-up) fails.
  auto failing = Phone("failing", [](FirehoseSimConfig& f, QcomPhoneSimConfig&) { f.faults.nakOnCommand = 6; });
  WriteBoard(*failing, 60);
  EXPECT_EQ(Run(*failing), QCOM_STEP_FAILED);
  // The entry read before the fault stays recorded and its file stays.
  EXPECT_EQ(GlobalConfig.BackupCount(), 1u);
  EXPECT_EQ(FileCount(GlobalConfig.mReadBackDir), 1u);  // the failed entry left no file

  auto oldBoard = Phone("old");
  const std::vector<std::string> board = WriteBoard(*oldBoard, 70);
  ASSERT_EQ(Run(*oldBoard), QCOM_SUCCESS);
  // The next full backup replaces both the record count and the files, so no stale file from the
  // cut-short run is left.
  EXPECT_EQ(GlobalConfig.BackupCount(), 2u);
  EXPECT_EQ(FileCount(GlobalConfig.mReadBackDir), 2u);  // the stale file is gone

  GlobalConfig.mTaskStage = TASK_STAGE_RESTORE;
  auto newBoard = Phone("new");
  ASSERT_EQ(Run(*newBoard), QCOM_SUCCESS);
  EXPECT_EQ(ReadBoard(*newBoard), board);  // each entry from its own, current file
}

TEST_F(QcomServiceTasksTest, ARestoreThatCannotPutEveryBackupBackKeepsTheBackup) {
  GlobalConfig.mTaskType = TASK_TYPE_CHANGE_BOARD;
  auto oldBoard = Phone("old");
  const std::vector<std::string> board = WriteBoard(*oldBoard, 80);
  ASSERT_EQ(Run(*oldBoard), QCOM_SUCCESS);

  // Firmware without the board partitions: nothing restored, so nothing removed.
  GlobalConfig.mTaskStage = TASK_STAGE_RESTORE;
  PartitionStruct& binfo = env.Partition("binfo")->Partition;
  const uint64_t mask = binfo.CategoryMask;
  // Only the change-board bit is removed, so binfo keeps its other categories. mask keeps the
  // original value for the repeat below.
  binfo.CategoryMask &= ~CategoryBit(PARTITION_CATEGORY_CHANGE_BOARD);
  auto newBoard = Phone("new");
  EXPECT_EQ(Run(*newBoard), QCOM_STEP_FAILED);
  EXPECT_EQ(row.LastText(), "error:Not Restored binfo, Backup Kept");
  // The failed restore keeps both records and files, so the stage can be repeated.
  EXPECT_EQ(GlobalConfig.BackupCount(), 2u);
  EXPECT_EQ(FileCount(GlobalConfig.mReadBackDir), 2u);

  // The stage can be repeated with the right firmware, once the phone is back in download
  // mode (the simulator again, on the same storage).
  binfo.CategoryMask = mask;
  // The previous simulator is destroyed before a new one is built with the same name, so only one
  // of them holds that storage at a time.
  newBoard.reset();
  newBoard = Phone("new");
  ASSERT_EQ(Run(*newBoard), QCOM_SUCCESS);
  EXPECT_EQ(ReadBoard(*newBoard), board);
  EXPECT_EQ(FileCount(GlobalConfig.mReadBackDir), 0u);
}

TEST_F(QcomServiceTasksTest, ChangeBoardWithoutBackupOrWithAnUnknownStageWritesNothing) {
  struct Case {
    int32_t stage;
    QcomTaskResult result;
    const char* text;
  };
  // Restoring with no earlier backup, and a stage value outside the known ones, give distinct
  // results. The phone name includes the stage, so each case gets its own storage.
  const Case cases[] = {{TASK_STAGE_RESTORE, QCOM_NO_BACKUP_RECORD, "error:No Backup of binfo "},
                        {7, QCOM_UNKNOWN_STAGE, "error:Unknown Stage of Change Board"}};
  GlobalConfig.mTaskType = TASK_TYPE_CHANGE_BOARD;
  for (const Case& c : cases) {
    GlobalConfig.mTaskStage = c.stage;
    auto phone = Phone("phone" + std::to_string(c.stage));
    const std::vector<std::string> board = WriteBoard(*phone, 90);
    EXPECT_EQ(Run(*phone), c.result);
    EXPECT_EQ(row.LastText(), c.text);
    EXPECT_EQ(ReadBoard(*phone), board);
    // The phone must have received no program command at all, not merely kept its content.
    for (const std::string& element : phone->Record().elements) EXPECT_NE(element, "program");
  }
}

// A task whose category holds no partition did nothing: it fails, and the row and the log
// name what was missing. A Backup that kept nothing leaves the new board nothing to restore.
TEST_F(QcomServiceTasksTest, ATaskWhoseCategoryHoldsNoPartitionFailsNamingIt) {
  struct Case {
    int32_t task;
    int32_t stage;
    uint32_t category;
    const char* logged;
  };
  const Case cases[] = {
      {TASK_TYPE_UPDATE_BATTERY_INFO, 0, PARTITION_CATEGORY_BATTERY_INFO,
       "[DoFirehoseUpdateBinfoParititonTask] No Battery Information Partition Found\n"},
      {TASK_TYPE_CHANGE_BOARD, TASK_STAGE_BACKUP, PARTITION_CATEGORY_CHANGE_BOARD,
       "[DoFirehoseChangeBoardParititonTask] No Change Board Partition Found\n"},
      {TASK_TYPE_CHANGE_BOARD, TASK_STAGE_RESTORE, PARTITION_CATEGORY_CHANGE_BOARD,
       "[DoFirehoseChangeBoardParititonTask] No Change Board Partition Found\n"},
      {TASK_TYPE_READBACK_LOGS, 0, PARTITION_CATEGORY_LOGS,
       "[DoFirehoseReadbackLogsParititonTask] No Log Partition Found\n"},
      {TASK_TYPE_CHECK_STATUS, 0, PARTITION_CATEGORY_DEVICE_STATUS,
       "[DoFirehoseCheckDeviceStatusTask] No Device Status Partition Read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    GlobalConfig.mTaskType = c.task;
    GlobalConfig.mTaskStage = c.stage;
    // The bit is cleared on every entry. Clearing accumulates across cases, which is harmless
    // because each case only needs its own category empty.
    for (PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) {
      entry.Partition.CategoryMask &= ~CategoryBit(c.category);
    }
    auto phone = Phone("phone");
    QcomTaskResult result = QCOM_SUCCESS;
    // The log is captured around the run, so the task's own log line can be searched.
    const LoggedRun run = RunWithLog([&] { return (result = Run(*phone)) == QCOM_STEP_FAILED; });
    EXPECT_EQ(result, QCOM_STEP_FAILED);
    EXPECT_NE(run.log.find(c.logged), std::string::npos) << run.log;
    EXPECT_EQ(row.LastText().rfind("error:No ", 0), 0u) << row.LastText();
    for (const std::string& text : row.Texts()) EXPECT_NE(text, "done:Task Complete");
    // No file may appear, including the Change Board backup, which found nothing to keep.
    EXPECT_EQ(FileCount(GlobalConfig.mReadBackDir), 0u);
  }
}

// A partition too large to read into memory fails the task before anything is read.
TEST_F(QcomServiceTasksTest, APartitionTooLargeToReadIntoMemoryFailsBeforeTheRead) {
  const std::pair<int32_t, const char*> cases[] = {{TASK_TYPE_CHECK_STATUS, "zv_reserve1"},
                                                   {TASK_TYPE_UPDATE_BATTERY_INFO, "binfo"}};
  for (const auto& [task, label] : cases) {
    SCOPED_TRACE(label);
    GlobalConfig.mTaskType = task;
    // 131073 sectors of 4096 bytes make 536875008 bytes. That is one sector more than the
    // 536870912-byte limit (131072 sectors), so the size check fails before any read.
    for (ProgramNodeStruct& node : env.Partition(label)->ProgramNodes) node.num_partition_sectors = "131073";
    auto phone = Phone("phone");
    QcomTaskResult result = QCOM_SUCCESS;
    const LoggedRun run = RunWithLog([&] { return (result = Run(*phone)) == QCOM_STEP_FAILED; });
    EXPECT_EQ(result, QCOM_STEP_FAILED);
    EXPECT_EQ(row.LastText(), std::string("error:Invalid Partition Size ") + label + " ");
    EXPECT_NE(run.log.find(std::string("Partition ") + label +
                           " of 536875008 bytes is larger than the largest partition read into memory (536870912 bytes)\n"),
              std::string::npos)
        << run.log;
    // No read command may reach the phone.
    for (const std::string& element : phone->Record().elements) EXPECT_NE(element, "read");
  }
}

TEST_F(QcomServiceTasksTest, EveryTaskRunsFromAPackage) {
  // Loading a package replaces the vendor folder for the rest of the test.
  ASSERT_TRUE(env.LoadPackage(StandardFirmware().WritePackage(env.dir.Path())));
  auto oldBoard = Phone("old");
  // This record must produce the EEA report checked at the end.
  oldBoard->WriteLun(0, kStatusOffset, StatusRecord(0x00, 0x1F));
  const std::vector<std::string> board = WriteBoard(*oldBoard, 100);
  auto newBoard = Phone("new");

  GlobalConfig.mTaskType = TASK_TYPE_READBACK;
  env.Partition("boot")->Partition.ReadBackSelected = true;
  ASSERT_EQ(Run(*oldBoard), QCOM_SUCCESS);
  // The boot partition is compared against 16 sectors of LUN 0 starting at sector 6.
  EXPECT_EQ(FileText(fs::path(GlobalConfig.mReadBackDir) / "ReadBack_ttyUSB4_0x12345678_boot_boot.img"),
            oldBoard->LunBytes(0, 6 * kSimSectorSize, 16 * kSimSectorSize));

  struct Step {
    int32_t task;
    int32_t stage;
    const char* phone;
  };
  // The order matters: the backup from the old phone precedes the restore onto the new one, and
  // the battery update runs last, on the old phone.
  const Step steps[] = {{TASK_TYPE_READBACK_LOGS, 0, "old"}, {TASK_TYPE_CHECK_STATUS, 0, "old"},
                        {TASK_TYPE_CHANGE_BOARD, TASK_STAGE_BACKUP, "old"},
                        {TASK_TYPE_CHANGE_BOARD, TASK_STAGE_RESTORE, "new"},
                        {TASK_TYPE_UPDATE_BATTERY_INFO, 0, "old"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.task);
    GlobalConfig.mTaskType = step.task;
    GlobalConfig.mTaskStage = step.stage;
    // Each run finds the phone in download mode again, on the same storage.
    std::unique_ptr<SimulatedQcomPhone>& phone = std::string(step.phone) == "old" ? oldBoard : newBoard;
    phone.reset();
    phone = Phone(step.phone);
    ASSERT_EQ(Run(*phone), QCOM_SUCCESS) << row.LastText();
  }
  EXPECT_TRUE(fs::exists(fs::path(GlobalConfig.mReadBackDir) / "ReadBack_ttyUSB4_0x12345678_logdump.bin"));
  EXPECT_EQ(FileText(fs::path(GlobalConfig.mReadBackDir) / "ttyUSB4_0x12345678_DeviceStatus.txt"),
            "SKU: EEA\nEver Unlocked: No\n");
  // The restore put the old board onto the new phone.
  EXPECT_EQ(ReadBoard(*newBoard), board);
  // 24 bytes are compared: the 14-byte marker plus the 10-character date, written by the battery
  // update onto the old phone.
  EXPECT_EQ(oldBoard->LunBytes(0, kBinfoOffsets[1], 24), "ZORVANE_MODIFY2024-03-15");
}

}  // namespace
