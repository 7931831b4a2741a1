// The Flash, ReadBack and ReadBack Logs tasks in whole sessions against the simulated
// phone, and the whole-userdata erase entry on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "qualcomm/qcom_device_flasher.h"
#include "support/package_writer.h"
#include "support/qcom_session_fixture.h"
#include "support/session_config.h"

namespace fs = std::filesystem;

namespace {

class QcomTasksTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so `row` exists before `flasher` takes its address.
  // The body then writes the standard firmware and loads it, so every test starts from the same
  // selected partition table.
  QcomTasksTest() : flasher(0, &row) {
    StandardFirmware().WriteVendorFolder(env.dir.Path() / "fw");
    EXPECT_TRUE(env.LoadVendorFolder(env.dir.Path() / "fw"));
  }

  // Runs the fixture's own flasher. The static overload below serves tests that build a separate
  // session.
  QcomTaskResult Run(SimulatedQcomPhone& phone) { return Run(phone, flasher); }
  // Prepares with a default plan and shared state, then runs the task. It returns the result for
  // the test to compare, after checking that the port was closed whatever the outcome: success,
  // stop or failure.
  static QcomTaskResult Run(SimulatedQcomPhone& phone, QcomDeviceFlasher& session) {
    EXPECT_TRUE(session.PrepareRun(phone.Device(), SessionPlan(), SessionShared()));
    const QcomTaskResult result = session.StartFlashQcomDevice();
    EXPECT_FALSE(session.port.handle->IsOpen());
    return result;
  }

  // The read-back files, each with the LUN range it must equal.
  void ExpectReadBackFiles(SimulatedQcomPhone& phone, const std::vector<std::string>& labels,
                           const std::string& namePart) {
    // Counts every file in the read-back directory. `rfind` at position 0 checks that each name
    // begins with "ReadBack_<namePart>_".
    size_t files = 0;
    for (const auto& item : fs::directory_iterator(GlobalConfig.mReadBackDir)) {
      const std::string name = item.path().filename().string();
      EXPECT_EQ(name.rfind("ReadBack_" + namePart + "_", 0), 0u) << name;
      ++files;
    }
    // Each program node of each label must have its own file. It is named label plus ".bin" when
    // the node has no image name, otherwise label, "_" and the image name. Its bytes must equal
    // the phone's bytes over the node's LUN range. Equal counts then show there is no extra file,
    // such as one for an unselected partition.
    size_t nodes = 0;
    for (const std::string& label : labels) {
      for (const ProgramNodeStruct& node : env.Partition(label)->ProgramNodes) {
        const std::string suffix = node.filename.empty() ? ".bin" : "_" + node.filename;
        const fs::path path = fs::path(GlobalConfig.mReadBackDir) / ("ReadBack_" + namePart + "_" + label + suffix);
        EXPECT_EQ(FileText(path), phone.LunBytes(NodeLun(node), NodeOffset(node), NodeBytes(node))) << path;
        ++nodes;
      }
    }
    EXPECT_EQ(files, nodes);
  }

  // Holds the temporary directory and the loaded configuration the sessions read.
  QcomSessionEnvironment env;
  // Records every row event; tests read its texts, codes and values.
  RowRecorder row;
  QcomDeviceFlasher flasher;
};

TEST_F(QcomTasksTest, ReadBackStoresEachSelectedEntryInItsOwnFile) {
  // The task type is global configuration, read when the run starts.
  GlobalConfig.mTaskType = TASK_TYPE_READBACK;
  env.Partition("modem")->Partition.ReadBackSelected = true;
  env.Partition("xbl_a")->Partition.ReadBackSelected = true;
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB5");
  // Distinct content is seeded at two ranges, 16 sectors on LUN 0 from sector 22 and 8 sectors on
  // LUN 1 from 0. The read-back files are therefore compared against written bytes, not blank
  // disk.
  phone.WriteLun(0, 22 * kSimSectorSize, TestContent(16 * kSimSectorSize, 11, false));
  phone.WriteLun(1, 0, TestContent(8 * kSimSectorSize, 12, false));

  ASSERT_EQ(Run(phone), QCOM_SUCCESS);
  // The name part is the port name, then the chip serial in hex.
  ExpectReadBackFiles(phone, {"modem", "xbl_a"}, "ttyUSB5_0x12345678");
  EXPECT_EQ(row.Texts(), (std::vector<std::string>{
                             "info:Caculating Workload", "info:Start Sahara Protocol Init",
                             "info:Start Firehose Protocol Init", "info:Firsehose Configuring",
                             "info:Firsehose Geting StorageInfo", "info:Firsehose Checking ZV Feature",
                             "info:Firsehose Verifying ZV Project", "info:Reading modem", "info:Reading modem",
                             "info:Reading xbl_a", "done:Task Complete"}));
  EXPECT_EQ(row.events.back().code, ROW_TEXT_DONE);
  // 24 is the 16 plus 8 sectors seeded above; the last progress position reports the whole
  // workload.
  EXPECT_EQ(row.events[row.events.size() - 2].value, 24);  // the last position: the whole range
}

TEST_F(QcomTasksTest, ReadBackLogsTakesTheLogPartitionsWhateverTheSelectionAndANegativeSerial) {
  GlobalConfig.mTaskType = TASK_TYPE_READBACK_LOGS;
  env.Partition("boot")->Partition.ReadBackSelected = true;  // not a log partition: left alone
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB5", [](FirehoseSimConfig&, QcomPhoneSimConfig& p) {
    // The serial comes from these client data bytes. The name part then shows it as -0x80000000,
    // with a sign and its magnitude.
    p.sahara.clientData[1] = {0x00, 0x00, 0x00, 0x80, 1, 2, 3, 4};
  });
  phone.WriteLun(0, 42 * kSimSectorSize, TestContent(4 * kSimSectorSize, 13, false));

  ASSERT_EQ(Run(phone), QCOM_SUCCESS);
  // Only logdump is listed, so the file count check also proves that the selected boot partition
  // got no file.
  ExpectReadBackFiles(phone, {"logdump"}, "ttyUSB5_-0x80000000");
}

TEST_F(QcomTasksTest, PortNameIsKeptToOneFileNameComponent) {
  DeviceRecord device;
  // Every '/' in the port name becomes '_', so the read-back file stays one name in its directory;
  // the dots are kept as they are.
  device.portName = "../../etc/ttyUSB9";
  flasher.PrepareRun(device, SessionPlan(), SessionShared());
  // These four bytes print as 0xf, with no zero padding.
  std::memcpy(flasher.chipInfo.serialNumber, "\x0f\x00\x00\x00", 4);
  EXPECT_EQ(flasher.ReadBackNamePart(), ".._.._etc_ttyUSB9_0xf");
}

// From a vendor folder, or from a package whose pieces are decoded on other threads.
TEST_F(QcomTasksTest, StopDuringALongProgramEndsTheRunWithNoLaterRowStatus) {
  // The second pass loads the packaged firmware into the same environment, replacing the vendor
  // folder's table.
  for (const bool package : {false, true}) {
    SCOPED_TRACE(package);
    if (package) {
      ASSERT_TRUE(env.LoadPackage(StandardFirmware().WritePackage(env.dir.Path())));
    }
    // A new session for each pass, since the stop requested on it stays requested.
    QcomDeviceFlasher session(0, &row);
    // Events from the first pass would break the count comparison below.
    row.events.clear();
    row.rows.clear();
    size_t stopAt = 0;
    row.onEvent = [&](const RowEvent& event) {
      // Stops at the first progress report after the userdata text, that is, in the middle of
      // sending userdata's image.
      if (stopAt == 0 && event.code == ROW_PROGRESS_POS && row.LastText() == "info:Flashing userdata") {
        session.stop.Request();  // as the device manager's Stop does
        // Recording the event count here lets the check below prove that no row event followed the
        // stop.
        stopAt = row.events.size();
      }
    };
    // Pieces of 64 KiB: the userdata image goes out in several. From the package the
    // closing answer is two documents (the digest log and the ACK); a Stop that cuts the
    // wait between them still ends the run as stopped.
    SimulatedQcomPhone phone(env.dir.Path(), package ? "packaged" : "loose", "ttyUSB5",
                             [](FirehoseSimConfig& f, QcomPhoneSimConfig&) { f.maxPayloadSupported = 0x10000; });
    EXPECT_EQ(Run(phone, session), QCOM_STOPPED) << ::testing::PrintToString(row.Texts());
    ASSERT_GT(stopAt, 0u);
    EXPECT_EQ(row.events.size(), stopAt);
    const FirehoseSimRecord record = phone.Record();
    EXPECT_EQ(record.elements.back(), "program");  // nothing after the interrupted entry
    // No power command was sent after the stop.
    EXPECT_TRUE(record.powerMode.empty());
  }
}

TEST_F(QcomTasksTest, StopIsHonouredBetweenTheProgramEntriesOfAPartition) {
  row.onEvent = [&](const RowEvent& event) {
    // Event texts carry no "info:" prefix here; the recorder's texts add it.
    if (event.text == "Flashing modem") flasher.stop.Request();  // the first of modem's two entries
  };
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB5");
  EXPECT_EQ(Run(phone), QCOM_STOPPED);
  // PrimaryGPT, boot and modem's first entry are the only programs that reached the phone.
  EXPECT_EQ(phone.Record().programCount, 3);  // PrimaryGPT, boot and modem's first entry
}

TEST_F(QcomTasksTest, AFailingPatchEndsTheFlashWithItsErrorText) {
  // Commands: configure, storage, features, project, 7 programs and 3 erases, then patches.
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB5",
                           [](FirehoseSimConfig& f, QcomPhoneSimConfig&) { f.faults.nakOnCommand = 4 + 10 + 1; });
  EXPECT_EQ(Run(phone), QCOM_STEP_FAILED);
  EXPECT_EQ(row.LastText(), "error:Fail to flash Patch 0");
  // Stays -1 because setbootablestoragedrive is never sent after the failed patch.
  EXPECT_EQ(phone.Record().bootableLun, -1);
}

// A patch file whose sector lies past the disk (2^52 sectors of 4096 bytes would be byte 0
// once multiplied) fails the flash on the phone, and the table it would have hit stays.
TEST_F(QcomTasksTest, APatchPastTheDiskFailsTheFlash) {
  QcomFirmware firmware = StandardFirmware();
  const std::string sector = "start_sector=\"1\" value=\"NUM_DISK_SECTORS-6.\"";
  const size_t at = firmware.patchXml.find(sector);
  ASSERT_NE(at, std::string::npos);
  // 4503599627370496 is 2^52; times 4096 bytes that is 2^64, which wraps to byte 0 in 64-bit
  // arithmetic.
  firmware.patchXml.replace(at, sector.size(), "start_sector=\"4503599627370496\" value=\"NUM_DISK_SECTORS-6.\"");
  firmware.WriteVendorFolder(env.dir.Path() / "damaged");
  ASSERT_TRUE(env.LoadVendorFolder(env.dir.Path() / "damaged"));
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB5");
  EXPECT_EQ(Run(phone), QCOM_STEP_FAILED);
  EXPECT_EQ(row.LastText(), "error:Fail to flash Patch 0");
  // Bytes 48 to 55 of LUN 0 still equal gpt_main0.bin's, so nothing was written at the wrapped
  // address.
  EXPECT_EQ(phone.LunBytes(0, 48, 8), firmware.files.at("gpt_main0.bin").substr(48, 8));
}

TEST_F(QcomTasksTest, AFailingProgramNamesItsPartition) {
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB5",
                           [](FirehoseSimConfig& f, QcomPhoneSimConfig&) { f.faults.nakOnCommand = 4 + 2; });
  EXPECT_EQ(Run(phone), QCOM_STEP_FAILED);
  // The expected text ends with a space and is matched exactly.
  EXPECT_EQ(row.LastText(), "error:Fail to Flash boot ");
}

TEST_F(QcomTasksTest, FlashWithoutGptSelectionSendsNoBootableDrive) {
  env.Partition("PrimaryGPT")->Partition.FlashSelected = false;
  env.Partition("BackupGPT")->Partition.FlashSelected = false;
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB5");
  EXPECT_EQ(Run(phone), QCOM_SUCCESS);
  // With neither GPT entry selected, no element of the whole session may select a bootable drive.
  for (const std::string& element : phone.Record().elements) EXPECT_NE(element, "setbootablestoragedrive");
}

// Builds a program node with its numbers as text, as a rawprogram file holds them. The image name
// is always label plus ".img".
ProgramNodeStruct Entry(const char* label, const char* lun, const char* start, const char* sectors) {
  ProgramNodeStruct node;
  node.label = label;
  node.physical_partition_number = lun;
  node.start_sector = start;
  node.num_partition_sectors = sectors;
  node.filename = std::string(label) + ".img";
  return node;
}

PartitionEntryStruct Named(const char* name, std::vector<ProgramNodeStruct> nodes) {
  PartitionEntryStruct entry;
  entry.Partition.Name = name;
  entry.ProgramNodes = std::move(nodes);
  return entry;
}

TEST_F(QcomTasksTest, WholeUserdataEraseRunsFromTheLowestUserdataStartToTheBackupTable) {
  struct Case {
    const char* name;
    std::vector<PartitionEntryStruct> table;
    QcomTaskResult result;
    std::string sectors;  // of the erase entry
    std::string start;
  };
  // Traces, with sectors written as NUM_DISK_SECTORS minus (lowest userdata start plus the last
  // backup table's sectors on that LUN). Case one: 300 + 6 = 306, since the LUN 1 table is skipped
  // and the later LUN 0 table wins over the earlier. Case two: the 4294967295 start is ignored,
  // giving 64 + 5 = 69. Case three: 4294967290 + 10 = 4294967300, which modulo 2^32 is 4.
  const Case cases[] = {
      {"lowest start, last backup table of that LUN",
       {Named("userdata", {Entry("userdata", "0", "900", "10"), Entry("userdata", "0", "300", "10")}),
        Named("BackupGPT", {Entry("BackupGPT", "0", "X", "5"), Entry("BackupGPT", "1", "X", "7"),
                            Entry("BackupGPT", "0", "X", "6")})},
       QCOM_SUCCESS, "NUM_DISK_SECTORS-306", "300"},
      {"starts from 0xFFFFFFFF on do not count",
       {Named("userdata", {Entry("userdata", "2", "4294967295", "1"), Entry("userdata", "2", "64", "1")}),
        Named("BackupGPT", {Entry("BackupGPT", "2", "X", "5")})},
       QCOM_SUCCESS, "NUM_DISK_SECTORS-69", "64"},
      {"sum taken modulo 2^32",
       {Named("userdata", {Entry("userdata", "0", "4294967290", "1")}),
        Named("BackupGPT", {Entry("BackupGPT", "0", "X", "10")})},
       QCOM_SUCCESS, "NUM_DISK_SECTORS-4", "4294967290"},
      {"no userdata", {Named("BackupGPT", {Entry("BackupGPT", "0", "X", "5")})}, QCOM_NO_USERDATA, "", ""},
      {"no backup table on its LUN",
       {Named("userdata", {Entry("userdata", "0", "64", "1")}), Named("BackupGPT", {Entry("BackupGPT", "1", "X", "5")})},
       QCOM_NO_BACKUP_GPT, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the global table, then prepares the flasher again before building the
    // node.
    GlobalConfig.mRawProgramConfig.PartitionTable = c.table;
    flasher.PrepareRun(DeviceRecord(), SessionPlan(), SessionShared());
    ProgramNodeStruct erase;
    ASSERT_EQ(flasher.MakeUserdataPartitionProgramNode(&erase), c.result);
    // Failing cases leave the node unchecked.
    if (c.result != QCOM_SUCCESS) continue;
    EXPECT_EQ(erase.num_partition_sectors, c.sectors);
    EXPECT_EQ(erase.start_sector, c.start);
    EXPECT_EQ(erase.filename, "userdata.img");
  }
}

// The programs whose next one is decoded early: the selected entries' nodes with an image,
// in the order the Flash sends them.
TEST_F(QcomTasksTest, TheProgramsAFlashSendsAreListedInTheOrderItSendsThem) {
  PartitionEntryStruct erased = Named("misc", {Entry("misc", "0", "1", "1")});
  // With no image, misc's node is left out although misc is selected.
  erased.ProgramNodes[0].filename.clear();
  // cache has an image but is unselected by the loop below.
  PartitionEntryStruct skipped = Named("cache", {Entry("cache", "0", "2", "1")});
  GlobalConfig.mRawProgramConfig.PartitionTable = {
      Named("boot", {Entry("boot", "0", "3", "1"), Entry("boot_b", "0", "4", "1")}), erased, skipped,
      Named("system", {Entry("system", "0", "5", "1")})};
  for (PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable)
    entry.Partition.FlashSelected = entry.Partition.Name != "cache";
  flasher.PrepareRun(DeviceRecord(), SessionPlan(), SessionShared());
  std::vector<std::string> labels;
  for (const ProgramNodeStruct* node : flasher.ProgramsWithImagesInOrder()) labels.push_back(node->label);
  // Node labels in table order, both of boot's entries kept, skipping the node without an image
  // and the unselected partition.
  EXPECT_EQ(labels, (std::vector<std::string>{"boot", "boot_b", "system"}));
}

}  // namespace
