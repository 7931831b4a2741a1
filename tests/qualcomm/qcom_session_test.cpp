// The whole Qualcomm session over a pseudo-terminal against the simulated phone: the
// Flash run end to end from a vendor folder and from a package, the row-status sequence,
// every failing bring-up step, stops, the power command and the port's close.
#include <gtest/gtest.h>

#include <climits>

#include "qualcomm/qcom_device_flasher.h"
#include "support/bounded_wait.h"
#include "support/logged_run.h"
#include "support/qcom_session_fixture.h"
#include "support/session_config.h"

namespace {

// Forwards everything to the real port but reports a failed close (after closing).
class FailingClosePort : public SerialPort {
 public:
  // Each override passes straight to the wrapped port, so only Close behaves differently.
  explicit FailingClosePort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner)) {}
  int Open(const std::string& path) override { return inner_->Open(path); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  // Closes the wrapped port first so that the port really ends closed and the IsOpen check in Run
  // still holds. It then returns EIO whatever the inner close reported, so the session sees a
  // failed close after a finished task.
  int Close() override {
    inner_->Close();
    return EIO;
  }
  int GetLineSettings(SerialLineSettings* s) override { return inner_->GetLineSettings(s); }
  int SetLineSettings(const SerialLineSettings& s) override { return inner_->SetLineSettings(s); }
  int SetTimeouts(const SerialTimeouts& t) override { return inner_->SetTimeouts(t); }
  int Purge(uint32_t flags) override { return inner_->Purge(flags); }
  int ClearError(size_t* queued) override { return inner_->ClearError(queued); }
  int Read(uint8_t* b, size_t n, size_t* got) override { return inner_->Read(b, n, got); }
  int Write(const uint8_t* d, size_t n, size_t* w) override { return inner_->Write(d, n, w); }

 private:
  std::unique_ptr<SerialPort> inner_;
};

// The row index handed to every flasher in these tests; each row event recorded in a good run must
// carry it.
constexpr int32_t kRow = 2;

class QcomSessionTest : public ::testing::Test {
 protected:
  // The flasher keeps the recorder's address. row is declared before flasher, so the recorder is
  // built first and outlives no pointer to it.
  QcomSessionTest() : flasher(kRow, &row) {}

  // An ASSERT inside this void helper returns from the helper only; the calling test goes on
  // unless it checks for a fatal failure.
  void LoadFirmware(bool package) {
    const QcomFirmware firmware = StandardFirmware();
    if (package) {
      ASSERT_TRUE(env.LoadPackage(firmware.WritePackage(env.dir.Path())));
    } else {
      firmware.WriteVendorFolder(env.dir.Path() / "fw");
      ASSERT_TRUE(env.LoadVendorFolder(env.dir.Path() / "fw"));
    }
  }

  // Every run goes through PrepareRun with the default plan and shared state, and every run must
  // end with the port closed, whatever result it returns.
  QcomTaskResult Run(SimulatedQcomPhone& phone) {
    EXPECT_TRUE(flasher.PrepareRun(phone.Device(), SessionPlan(), SessionShared()));
    const QcomTaskResult result = flasher.StartFlashQcomDevice();
    EXPECT_FALSE(flasher.port.handle->IsOpen());
    return result;
  }

  QcomSessionEnvironment env;
  RowRecorder row;
  QcomDeviceFlasher flasher;
};

// The parameter picks the firmware source: true loads a package, false loads a vendor folder.
class QcomFlashRunTest : public QcomSessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QcomFlashRunTest, FlashWritesEveryImageAndReportsTheRowSequence) {
  LoadFirmware(GetParam());
  env.Partition("misc")->Partition.FlashSelected = true;  // an entry without file: erased only
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB3");
  phone.WriteLun(0, 38 * kSimSectorSize, std::string(2 * kSimSectorSize, '\x5a'));

  // On failure the message prints the row's texts, which shows the step where the run stopped.
  ASSERT_EQ(Run(phone), QCOM_SUCCESS) << ::testing::PrintToString(row.Texts());
  // A row between runs holds neither programmer nor package reader.
  EXPECT_EQ(flasher.sahara.programmer.capacity(), 0u);
  EXPECT_EQ(flasher.firehose.packageReader, nullptr);

  const QcomFirmware firmware = StandardFirmware();
  // Each program node that names a file must have its image's bytes on the phone at that node's
  // LUN and offset. Nodes without a file are erase-only and are skipped here.
  for (const PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) {
    for (const ProgramNodeStruct& node : entry.ProgramNodes) {
      if (node.filename.empty()) continue;
      EXPECT_EQ(phone.LunBytes(NodeLun(node), NodeOffset(node), NodeBytes(node)), FlashedRange(firmware, node))
          << node.label << " " << node.filename;
    }
  }
  const FirehoseSimRecord record = phone.Record();
  EXPECT_EQ(record.programCount, 7);
  EXPECT_EQ(record.eraseCount, 3);  // misc, the whole userdata, userdata's own entry
  EXPECT_EQ(record.patchCount, 2);
  EXPECT_EQ(record.bootableLun, 1);
  // Without a change to mRebootAfterComplete, the power command after a finished Flash is "reset".
  EXPECT_EQ(phone.WaitForPowerMode(), "reset");
  bool wholeUserdataErase = false;
  for (const std::string& command : record.commands)
    wholeUserdataErase |= command.find("num_partition_sectors=\"NUM_DISK_SECTORS-69\"") != std::string::npos;
  EXPECT_TRUE(wholeUserdataErase);

  // The texts must match exactly, spelling included, and in this order. The duplicated "Flashing
  // modem" and "Flashing Patch 0" lines are part of the expected sequence.
  EXPECT_EQ(row.Texts(), (std::vector<std::string>{
                             "info:Caculating Workload", "info:Start Sahara Protocol Init",
                             "info:Start Firehose Protocol Init", "info:Firsehose Configuring",
                             "info:Firsehose Geting StorageInfo", "info:Firsehose Checking ZV Feature",
                             "info:Firsehose Verifying ZV Project", "info:Flashing PrimaryGPT", "info:Flashing boot",
                             "info:Flashing modem", "info:Flashing modem", "info:Erasing misc",
                             "info:Erasing UserData", "info:Erasing userdata", "info:Flashing userdata",
                             "info:Flashing BackupGPT", "info:Flashing xbl_a", "info:Flashing Patch 0",
                             "info:Flashing Patch 0", "info:Setting Boot Lun: 1", "done:Task Complete"}));
  // Range: the selected sectors (6+16+16+2+100+5+8 = 153) plus 5 % for the patches.
  ASSERT_GE(row.events.size(), 2u);
  // The first event is the "Caculating Workload" text, so the range is the second event. 153
  // selected sectors plus 153 × 5 / 100 = 7 in integer arithmetic gives 160.
  EXPECT_EQ(row.events[1].code, ROW_PROGRESS_START);
  EXPECT_EQ(row.events[1].value, 160);
  // Progress positions may repeat but never go back, and the last one must reach the range
  // exactly.
  int32_t last = 0;
  for (const RowEvent& event : row.events) {
    if (event.code != ROW_PROGRESS_POS) continue;
    EXPECT_GE(event.value, last);
    last = event.value;
  }
  EXPECT_EQ(last, 160);
  for (uint32_t r : row.rows) EXPECT_EQ(r, static_cast<uint32_t>(kRow));
  // A good session gives the strict phone nothing to refuse, on either side.
  EXPECT_EQ(record.refused, std::vector<std::string>{});
  EXPECT_EQ(phone.SaharaReport().refused, std::vector<std::string>{});
}

// The digest fault makes the first flashed partition fail. The error text keeps its trailing
// space.
TEST_F(QcomSessionTest, APackageFlashFailsWhenThePhoneReportsAnotherDigest) {
  LoadFirmware(true);
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB3",
                           [](FirehoseSimConfig& f, QcomPhoneSimConfig&) { f.faults.wrongDigest = true; });
  EXPECT_EQ(Run(phone), QCOM_STEP_FAILED);
  EXPECT_EQ(row.LastText(), "error:Fail to Flash PrimaryGPT ");
}

// The test names become "Package" and "VendorFolder" instead of numbered parameters.
INSTANTIATE_TEST_SUITE_P(VendorFolderAndPackage, QcomFlashRunTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Package" : "VendorFolder"; });

// One flipped byte in one packaged file, whatever its chunks' kind, fails the Flash at
// that file's partition: with or without the package's partition digests, and whether or
// not the phone checks what it wrote.
struct DamagedPackage {
  // The packaged file whose byte is flipped.
  const char* file;
  // The partition label expected in the failure text.
  const char* label;
  // Whether the file's chunks are compressed; for such chunks the test does not require the digest
  // message.
  bool compressed;
  // Whether the package carries per-partition digests.
  bool partitionDigests;
  // Whether the simulated phone checks the digest of what it wrote.
  bool phoneChecksDigest;
};

class QcomDamagedPackageTest : public QcomSessionTest, public ::testing::WithParamInterface<DamagedPackage> {};

TEST_P(QcomDamagedPackageTest, FailsAtTheDamagedFileAndNeverCompletes) {
  const DamagedPackage& c = GetParam();
  // The package is written with partition digests on or off and with this case's file damaged.
  ASSERT_TRUE(env.LoadPackage(StandardFirmware().WritePackage(env.dir.Path(), {c.partitionDigests, c.file})));
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB3", [&c](FirehoseSimConfig& f, QcomPhoneSimConfig&) {
    // With only these two features offered, the phone performs no digest check of its own.
    if (!c.phoneChecksDigest) f.zvFeatures = {"CheckZVFeature", "ZVProjectVerify"};
  });
  QcomTaskResult result = QCOM_SUCCESS;
  // The lambda must return a bool for RunWithLog, so the session result is captured by reference
  // and checked separately.
  const LoggedRun run = RunWithLog([&] { return (result = Run(phone)) == QCOM_STEP_FAILED; });
  EXPECT_EQ(result, QCOM_STEP_FAILED);
  EXPECT_EQ(row.LastText(), std::string("error:Fail to Flash ") + c.label + " ") << run.log;
  // No line of the row may claim completion after the damage.
  for (const std::string& text : row.Texts()) EXPECT_NE(text, "done:Task Complete");
  // A damaged compressed chunk may already fail to expand; stored and enciphered ones
  // expand without complaint and only the file's digest tells.
  if (c.compressed) return;
  // For stored and enciphered chunks, the client's own file-digest check must be the step that
  // reports the failure.
  EXPECT_NE(run.log.find(std::string("[SendProgramCommand] File Sha256 of ") + c.file + " not match, Result: "),
            std::string::npos);
}

// The loop builds 4 files × 2 digest settings × 2 phone settings = 16 cases.
std::vector<DamagedPackage> DamagedPackages() {
  // Stored, enciphered, LZMA2 and LZMA chunks.
  const DamagedPackage files[] = {{"boot.img", "boot", false, true, true},
                                   {"gpt_main0.bin", "PrimaryGPT", false, true, true},
                                   {"modem_1.bin", "modem", true, true, true},
                                   {"userdata.img", "userdata", true, true, true}};
  std::vector<DamagedPackage> cases;
  // c is a copy, so setting its flags does not alter the table.
  for (DamagedPackage c : files) {
    for (const bool digests : {false, true}) {
      for (const bool phoneChecks : {false, true}) {
        c.partitionDigests = digests;
        c.phoneChecksDigest = phoneChecks;
        cases.push_back(c);
      }
    }
  }
  return cases;
}

// A packaged file whose own digest the package leaves out could be damaged unnoticed: it
// is refused before a byte of it goes out, even where nothing else would check it.
TEST_F(QcomSessionTest, APackagedFileWithoutItsDigestIsNeverSent) {
  // Only boot.img lacks its digest here, and the package carries no partition digests that could
  // catch it.
  ASSERT_TRUE(env.LoadPackage(
      StandardFirmware().WritePackage(env.dir.Path(), {.partitionDigests = false, .fileWithoutDigest = "boot.img"})));
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB3", [](FirehoseSimConfig& f, QcomPhoneSimConfig&) {
    f.zvFeatures = {"CheckZVFeature", "ZVProjectVerify"};  // the phone checks no digest
  });
  // boot occupies the 16 sectors that start at sector 6, after PrimaryGPT's 6. Filling that range
  // first shows whether any of it was overwritten.
  const std::string before(16 * kSimSectorSize, 'o');
  phone.WriteLun(0, 6 * kSimSectorSize, before);
  QcomTaskResult result = QCOM_SUCCESS;
  const LoggedRun run = RunWithLog([&] { return (result = Run(phone)) == QCOM_STEP_FAILED; });
  EXPECT_EQ(result, QCOM_STEP_FAILED);
  EXPECT_EQ(row.LastText(), "error:Fail to Flash boot ") << run.log;
  EXPECT_NE(run.log.find("File Sha256 Hash of File boot.img not been Set in File Info List\n"), std::string::npos);
  EXPECT_NE(run.log.find("[SendProgramCommand] Fail to Open File: "), std::string::npos);
  EXPECT_EQ(phone.LunBytes(0, 6 * kSimSectorSize, before.size()), before);
  // No program command may target sector 6, so the refusal happens before anything is sent.
  for (const std::string& command : phone.Record().commands) {
    EXPECT_FALSE(command.find("<program") != std::string::npos && command.find("start_sector=\"6\"") != std::string::npos)
        << command;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndDigest, QcomDamagedPackageTest, ::testing::ValuesIn(DamagedPackages()),
                         [](const auto& info) {
                           std::string name = info.param.label;
                           name += info.param.partitionDigests ? "_PartitionDigest" : "_NoPartitionDigest";
                           name += info.param.phoneChecksDigest ? "_PhoneChecks" : "_PhoneDoesNotCheck";
                           return name;
                         });

TEST_F(QcomSessionTest, EveryFailingBringUpStepEndsWithItsResultAndClosesThePort) {
  struct Case {
    const char* name;
    SimulatedQcomPhone::Adjust adjust;
    int32_t projectId;
    QcomTaskResult result;
    const char* text;
    // Silent Sahara uses 100 ms instead, because the wait is repeated for every retry.
    int saharaWaitMs = 2000;  // a silent phone is waited for each time
  };
  // Each case leaves the phone working except for one step, so the run fails at that step and
  // reports its own result and text.
  const Case cases[] = {
      {"silent sahara", [](FirehoseSimConfig&, QcomPhoneSimConfig& p) { p.sahara.silent = true; }, 0x10001,
       QCOM_CHIP_INFO_FAILED, "error:Sahara Get Chip Information Failed", 100},
      {"not a qualcomm project", {}, 0x20001, QCOM_UPLOAD_FAILED, "error:Sahara Hello Failed"},
      {"silent programmer", [](FirehoseSimConfig& f, QcomPhoneSimConfig&) { f.faults.silent = true; }, 0x10001,
       QCOM_INIT_FAILED, "error:Firehose Init Failed"},
      {"configure refused",
       [](FirehoseSimConfig& f, QcomPhoneSimConfig&) {
         // NAKs the first Firehose command, the configure step. A value of 2 NAKs the
         // storage-information request, which comes second.
         f.faults.nakOnCommand = 1;
         f.offerPayloadInNak = false;
       },
       0x10001, QCOM_CONFIGURE_FAILED, "error:Firehose Configure Command Failed"},
      {"storage information refused", [](FirehoseSimConfig& f, QcomPhoneSimConfig&) { f.faults.nakOnCommand = 2; },
       0x10001, QCOM_VERIFY_FAILED, "error:Firehose GetStorageInfo Command Failed"},
      {"no feature check",
       [](FirehoseSimConfig& f, QcomPhoneSimConfig&) { std::erase(f.supportedFunctions, "checkzvfeature"); },
       0x10001, QCOM_VERIFY_FAILED, "error:CheckZVFeature Command Failed"},
      {"another project", [](FirehoseSimConfig& f, QcomPhoneSimConfig&) { f.projectCode = "47123"; }, 0x10001,
       QCOM_VERIFY_FAILED, "error:Project Verify Failed"},
  };
  // A read-back with nothing selected keeps each run down to bring-up and finishing.
  GlobalConfig.mTaskType = TASK_TYPE_READBACK;  // nothing selected: no task work
  GlobalTiming().firehoseBurstMs = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalConfig.mProjectId = c.projectId;
    GlobalTiming().saharaWaitMs = c.saharaWaitMs;
    // Each case gets a fresh flasher and phone but shares the recorder, so LastText is the last
    // line of this case.
    QcomDeviceFlasher session(kRow, &row);
    // A single try keeps the silent-programmer case short.
    session.firehose.retryCount = 1;
    SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB3", c.adjust);
    ASSERT_TRUE(session.PrepareRun(phone.Device(), SessionPlan(), SessionShared()));
    EXPECT_EQ(session.StartFlashQcomDevice(), c.result);
    EXPECT_FALSE(session.port.handle->IsOpen());
    EXPECT_EQ(row.LastText(), c.text);
    // A failed bring-up sends no power command.
    EXPECT_TRUE(phone.Record().powerMode.empty());
  }
}

TEST_F(QcomSessionTest, StopBeforeTheSessionOpensAndClosesThePortAndSendsNothingAfter) {
  size_t stopAt = 0;
  // The stop is requested from inside the first info line's callback. stopAt counts the events
  // recorded so far, so only later events are checked.
  row.onEvent = [&](const RowEvent& event) {
    if (event.text == "Caculating Workload") {
      flasher.stop.Request();
      stopAt = row.events.size();
    }
  };
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB3");
  EXPECT_EQ(Run(phone), QCOM_STOPPED);
  // Only the workload's range still goes out.
  ASSERT_EQ(row.events.size(), stopAt + 1);
  EXPECT_EQ(row.events.back().code, ROW_PROGRESS_START);
  // No Sahara reset reaches the phone, so the stop takes effect before the protocol starts.
  EXPECT_EQ(phone.SaharaReport().resets, 0);
}

// Both well within the session's Sahara wait: a phone that answers the reset late, and a
// busy one that reads each packet late (as a loaded machine's simulated phone does).
TEST_F(QcomSessionTest, APhoneThatSaysHelloLateOrReadsLateAfterEachResetStillCompletes) {
  const std::pair<const char*, SimulatedQcomPhone::Adjust> phones[] = {
      {"late-hello", [](FirehoseSimConfig&, QcomPhoneSimConfig& p) {
         p.sahara.lateAnswer = SaharaPacketKind::kHello;
         p.sahara.lateAnswerMs = 400;
       }},
      {"late-reads", [](FirehoseSimConfig&, QcomPhoneSimConfig& p) { p.sahara.lateReadMs = 200; }},
  };
  for (const auto& [name, adjust] : phones) {
    SCOPED_TRACE(name);
    GlobalConfig.mTaskType = TASK_TYPE_READBACK;
    // Resetting the recorder makes each phone's failure print only its own texts.
    row = RowRecorder();
    SimulatedQcomPhone phone(env.dir.Path(), name, "ttyUSB3", adjust);
    EXPECT_EQ(Run(phone), QCOM_SUCCESS) << ::testing::PrintToString(row.Texts());
    // At least one reset is needed for the late hello or the late reads to take effect.
    EXPECT_GE(phone.SaharaReport().resets, 1);
  }
}

// A description that loaded no program would flash nothing and say "Task Complete".
TEST_F(QcomSessionTest, AFlashWithNoProgramSelectedFailsBeforeSpeakingToThePhone) {
  LoadFirmware(false);
  // Deselecting every entry leaves the Flash with no program at all.
  for (PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) entry.Partition.FlashSelected = false;
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB3");
  ASSERT_TRUE(flasher.PrepareRun(phone.Device(), SessionPlan(), SessionShared()));
  const LoggedRun run = RunWithLog([&] { return flasher.StartFlashQcomDevice() == QCOM_STEP_FAILED; });
  EXPECT_TRUE(run.result);
  EXPECT_NE(run.log.find("[StartFlashQcomDevice] No program selected to Flash\n"), std::string::npos);
  // The run fails after announcing the Sahara start but before any reset, as the check on resets
  // that follows confirms.
  EXPECT_EQ(row.Texts(), (std::vector<std::string>{"info:Caculating Workload", "info:Start Sahara Protocol Init",
                                                    "error:No partition selected to Flash"}));
  EXPECT_FALSE(flasher.port.handle->IsOpen());
  EXPECT_EQ(phone.SaharaReport().resets, 0);
}

TEST_F(QcomSessionTest, UnknownTaskClosesThePortWithoutPowerCommand) {
  // No task type is defined with this value, so the session falls through to the unknown-task
  // result.
  GlobalConfig.mTaskType = 6;
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB3");
  EXPECT_EQ(Run(phone), QCOM_UNKNOWN_TASK);
  EXPECT_EQ(row.LastText(), "error:Firehose Get Unhandled Task Type");
  EXPECT_TRUE(phone.Record().powerMode.empty());
}

TEST_F(QcomSessionTest, WithoutRebootAfterCompleteThePhoneReturnsToDownloadMode) {
  GlobalConfig.mTaskType = TASK_TYPE_READBACK;
  GlobalConfig.mRebootAfterComplete = false;
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB3");
  EXPECT_EQ(Run(phone), QCOM_SUCCESS);
  EXPECT_EQ(phone.WaitForPowerMode(), "reset_to_edl");
  // Back in emergency download, the phone says HELLO again (after the first one and the
  // two of the session's resets).
  WaitUntil([&] { return phone.SaharaReport().hellos >= 4; });
  EXPECT_EQ(phone.SaharaReport().hellos, 4);
  // Restores the global setting for later tests.
  GlobalConfig.mRebootAfterComplete = true;
}

TEST_F(QcomSessionTest, AFailedCloseTurnsACompletedTaskIntoFive) {
  GlobalConfig.mTaskType = TASK_TYPE_READBACK;
  // Wraps the port before the run. Run's IsOpen check passes through the wrapper to the real port.
  flasher.port.handle = std::make_unique<FailingClosePort>(std::move(flasher.port.handle));
  SimulatedQcomPhone phone(env.dir.Path(), "phone", "ttyUSB3");
  EXPECT_EQ(Run(phone), QCOM_CLOSE_PORT_FAILED);
  const std::vector<std::string> texts = row.Texts();
  ASSERT_GE(texts.size(), 2u);
  // The completion text stays in the row, and the close failure is appended after it.
  EXPECT_EQ(texts[texts.size() - 2], "done:Task Complete");
  EXPECT_EQ(texts.back(), "error:Close Port Failed");
}

TEST_F(QcomSessionTest, APortThatDoesNotOpenEndsWithFour) {
  DeviceRecord missing;
  // A path inside the test folder that does not exist. PrepareRun accepts it, and the failure
  // comes only when StartFlash opens the port.
  missing.devicePath = (env.dir.Path() / "no-such-tty").string();
  ASSERT_TRUE(flasher.PrepareRun(missing, SessionPlan(), SessionShared()));
  EXPECT_EQ(flasher.StartFlashQcomDevice(), QCOM_OPEN_PORT_FAILED);
  EXPECT_EQ(row.LastText(), "error:Open Port Failed");
}

TEST_F(QcomSessionTest, WorkloadCountsTheTaskPartitionsAndFitsLargeStorageIntoTheRange) {
  // Each entry gets two identical nodes, so a counted entry adds twice its sectors to the
  // workload.
  auto entry = [](const char* name, const char* sectors, bool flash, bool readBack, uint64_t categories) {
    PartitionEntryStruct e;
    e.Partition.Name = name;
    e.Partition.FlashSelected = flash;
    e.Partition.ReadBackSelected = readBack;
    e.Partition.CategoryMask = categories;
    ProgramNodeStruct node;
    node.num_partition_sectors = sectors;
    e.ProgramNodes = {node, node};
    return e;
  };
  GlobalConfig.mRawProgramConfig.PartitionTable = {
      entry("a", "100", true, false, 0), entry("b", "10", false, true, 1u << 4),
      entry("c", "7", false, false, (1u << 6) | (1u << 7)), entry("d", "3", true, true, 1u << 8),
      entry("e", "NUM_DISK_SECTORS-5.", true, false, 0)};
  // Flash counts a (2 × 100) and d (2 × 3) for 206. e's non-numeric size adds nothing, and 206 × 5
  // / 100 = 10 covers the patches. Read-back counts b (20) and d (6) for 26.
  const std::pair<int32_t, int64_t> expected[] = {
      {TASK_TYPE_FLASH, 206 + 10},  // plus the patches' 5 %
      {TASK_TYPE_READBACK, 26},          {TASK_TYPE_READBACK_LOGS, 20}, {TASK_TYPE_CHECK_STATUS, 14},
      {TASK_TYPE_UPDATE_BATTERY_INFO, 28}, {TASK_TYPE_CHANGE_BOARD, 6},
  };
  for (const auto& [task, total] : expected) {
    GlobalConfig.mTaskType = task;
    ASSERT_TRUE(flasher.PrepareRun(DeviceRecord(), SessionPlan(), SessionShared()));
    flasher.CalculateWorkload();
    EXPECT_EQ(flasher.totalWorkload, total) << task;
    EXPECT_EQ(row.events.back().value, total) << task;
  }

  // Two entries of 3,000,000,000 sectors: more than a 32-bit range holds.
  GlobalConfig.mRawProgramConfig.PartitionTable = {entry("big", "3000000000", true, false, 0)};
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  ASSERT_TRUE(flasher.PrepareRun(DeviceRecord(), SessionPlan(), SessionShared()));
  flasher.CalculateWorkload();
  EXPECT_EQ(flasher.totalWorkload, 6300000000);
  const int32_t range = row.events.back().value;
  EXPECT_GT(range, INT32_MAX / 2);
  EXPECT_EQ(row.events.back().code, ROW_PROGRESS_START);
}

}  // namespace
