// The MediaTek task procedures on one stand-in phone: what each task leaves on the phone
// and in the row, and the faults of the plain procedures that must not come back.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <new>
#include <set>

#include "config/config_provider.h"
#include "config/task_types.h"
#include "mediatek/class_spfl.h"
#include "mediatek/flashtool_library.h"
#include "package/scatter_config.h"
#include "package/zv_reserve_info.h"
#include "support/external_tool.h"
#include "support/global_log_capture.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/package_writer.h"
#include "support/planted_link.h"
#include "support/qcom_session_fixture.h"
#include "support/sparse_image_builder.h"
#include "support/status_record.h"
#include "support/temp_dir.h"
#include "support/session_config.h"

namespace fs = std::filesystem;

namespace {

class MtkTasks : public ::testing::Test {
 protected:
  void SetUp() override { Load(SmallMtkFirmware()); }
  // The session object is destroyed before the release check. If the last run's ClassSPFL were
  // still alive, it could still hold the library, and the check would then look at a run that has
  // not ended.
  void TearDown() override {
    spfl.reset();
    ExpectLibraryReleased(root);
  }
  // Replaces the firmware and rewrites the vendor folder from scratch; remove_all first, so files
  // of an earlier Load do not linger. With `package` true, the description comes from a package
  // written into env.dir instead of from the folder. The test categories are applied again because
  // the description is new.
  void Load(const MtkFirmware& fw, bool package = false) {
    firmware = fw;
    const fs::path folder = env.dir.Path() / "fw";
    fs::remove_all(folder);
    firmware.WriteVendorFolder(folder);
    // An ASSERT inside this void helper returns only from Load, so the calling test goes on
    // running after a failed load.
    ASSERT_TRUE(package ? env.LoadPackage(firmware.WritePackage(env.dir.Path())) : env.LoadVendorFolder(folder));
    ApplyMtkTestCategories(*env.description);
  }
  // Sets bit `bit` in the category mask of every partition with that name. uint64_t{1} keeps
  // shifts of 32 to 63 defined; bit 8, for example, adds 0x100.
  void Category(const std::string& name, int bit) {
    for (PartitionStruct& p : env.description->Partitions) {
      if (p.Name == name) p.CategoryMask |= uint64_t{1} << bit;
    }
  }
  const MtkPartitionSpec& Spec(const std::string& name) const { return firmware.Spec(name); }
  // Reads exactly the region, start and size that the firmware's spec gives. Comparisons therefore
  // cover the partition where the firmware places it, even when the phone's own table places it
  // elsewhere.
  std::string OnPhone(int port, const std::string& name) const {
    const MtkPartitionSpec& p = Spec(name);
    return root.UnitBytes(port, p.region, p.start, p.size);
  }
  // Writes at the spec's start for the length of `bytes`; nothing here clips the bytes to the
  // partition's size.
  void PutOnPhone(int port, const std::string& name, const std::string& bytes) const {
    const MtkPartitionSpec& p = Spec(name);
    root.WriteUnit(port, p.region, p.start, bytes);
  }
  // Returns the port, so a test can add a phone and keep its number in one step.
  int AddPhone(int port, const StandInPhoneOptions& options = {}) {
    root.AddPhone(port, firmware.PartitionXml(), options);
    return port;
  }
  // One whole task on phone COM<port> as a row runs it; `prepared` sees the row first.
  int32_t Run(int32_t task, int port = 3, int32_t stage = TASK_STAGE_BACKUP,
              const std::function<void(ClassSPFL&)>& prepared = {}) {
    // The task and stage are set before Init and env.Plan() are called, so the plan made for this
    // run carries them.
    GlobalConfig.mTaskType = task;
    GlobalConfig.mTaskStage = stage;
    // A new session object and a new recorder for each run, so Texts() and LastText() show this
    // run only.
    spfl = std::make_unique<ClassSPFL>();
    row = RowRecorder();
    EXPECT_EQ(spfl->Init(env.description.get(), &row, 0, env.Plan(), SessionShared()), 0);
    // The hook runs after Init and before the port is bound or anything is sent. A test can use it
    // to change package file info or to hook the row's events before any command.
    if (prepared) prepared(*spfl);
    spfl->UsePort(port, "ttyACM" + std::to_string(port));
    root.Replug(port);  // the last run's reboot sent the phone away
    // A nonzero connect result is returned as the run's result, and AutoTaskProcess is not called.
    if (const int32_t connected = spfl->DeviceInitialScanConnect()) return connected;
    return spfl->AutoTaskProcess(env.Plan());
  }
  // A row's session, prepared from the configuration as it is, connected to phone COM<port>.
  void Connect(int port) {
    // Unlike Run, Connect sets no task in GlobalConfig and keeps the recorder as it is; the caller
    // sets the task first.
    spfl = std::make_unique<ClassSPFL>();
    ASSERT_EQ(spfl->Init(env.description.get(), &row, 0, env.Plan(), SessionShared()), 0);
    // The port is bound with an empty name here, where Run passes "ttyACM<port>".
    spfl->UsePort(port, "");
    ASSERT_EQ(spfl->DeviceInitialScanConnect(), 0);
  }
  // Each text ends with a newline, so find() searches the whole row. A row with no texts gives "".
  std::string Texts() const {
    std::string all;
    for (const std::string& t : row.Texts()) all += t + "\n";
    return all;
  }

  MtkSessionEnvironment env;
  StandInRoot root;
  MtkFirmware firmware;
  RowRecorder row;
  // Owned by the fixture past the end of each run; TearDown resets it.
  std::unique_ptr<ClassSPFL> spfl;
};

TEST_F(MtkTasks, FlashWritesEveryImageAndErasesMiscFirst) {
  // The same flash is checked from a loose vendor folder and from a package. Each source gets its
  // own port, 3 or 4, so the second loop does not reuse the first loop's phone.
  for (bool package : {false, true}) {
    SCOPED_TRACE(package ? "package" : "vendor folder");
    Load(SmallMtkFirmware(), package);
    const int port = AddPhone(package ? 4 : 3);
    // Non-zero bytes in misc and boot_a beforehand, so an erase shows as zeros and a write shows
    // as the image.
    PutOnPhone(port, "misc", std::string(0x2000, 'm'));
    PutOnPhone(port, "boot_a", std::string(0x20000, 'o'));
    ASSERT_EQ(Run(TASK_TYPE_FLASH, port), 0) << Texts();
    EXPECT_EQ(OnPhone(port, "preloader_a"), StandInPreloaderArea(firmware.files["preloader.bin"], 0x10000));
    EXPECT_EQ(OnPhone(port, "boot_a"), ExpectedRange(firmware.files["boot.img"], 0x20000));
    EXPECT_EQ(OnPhone(port, "misc"), std::string(0x2000, '\0'));
    EXPECT_EQ(OnPhone(port, "userdata"), ExpectedRange(SmallSparseUserdataExpanded(), 0x10000));
    EXPECT_EQ(row.Texts(), (std::vector<std::string>{
                               "info:EnterFlashMode", "info:ReadSomeData", "info:FlashPartitions", "info:misc",
                               "info:preloader_a", "info:boot_a", "info:userdata", "info:DisconnectDevice",
                               "done:Task Complete"}));
    // The first progress-start event carries the range; every later position is measured against
    // it.
    const auto start = std::find_if(row.events.begin(), row.events.end(),
                                    [](const RowEvent& e) { return e.code == ROW_PROGRESS_START; });
    ASSERT_NE(start, row.events.end());
    const int32_t range = start->value;
    // The range is the sum of the byte counts divided by 1024, truncated. 0x3000 plus 0x12345 is
    // 12288 + 74565 = 86853 bytes, 84 KiB, before the sparse file's size is added.
    EXPECT_EQ(range, int32_t((0x3000 + 0x12345 + SmallSparseUserdata().size()) / 1024));
    int32_t last = -1;
    for (const RowEvent& e : row.events) {
      if (e.code == ROW_PROGRESS_POS) last = e.value;
    }
    // The last position reported must reach the full range.
    EXPECT_EQ(last, range);
    const std::vector<std::string> calls = root.Calls(port);
    // Comparing the two iterators checks call order. If no erase of misc is found, misc is end()
    // and the comparison fails.
    const auto misc = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.find("ERASE-PARTITION misc") != std::string::npos; });
    const auto boot = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.find("boot_a") != std::string::npos; });
    EXPECT_LT(misc, boot) << "misc first";
  }
}

TEST_F(MtkTasks, PlainImagesAreWrittenByNameAndVerifiedInPieces) {
  MtkFirmware fw = SmallMtkFirmware();
  // boot_a grows to 0xA00000 bytes (10 MiB). It starts at 0x8000, so it now ends at 0xA08000,
  // where the next partition is moved.
  fw.partitions[2].size = 0xA00000;
  fw.partitions[3].start = 0xA08000;  // the ones after boot_a move on
  // Each later partition starts where the one before it ends, so none overlap after the resize.
  for (size_t i = 4; i < fw.partitions.size(); ++i) fw.partitions[i].start = fw.partitions[i - 1].start + fw.partitions[i - 1].size;
  // A 9 MiB image, smaller than the 10 MiB partition. The verify read must therefore come in
  // several pieces.
  fw.files["boot.img"] = TestContent(0x900000, 23, false);
  Load(fw);
  AddPhone(3);
  ASSERT_EQ(Run(TASK_TYPE_FLASH), 0) << Texts();
  EXPECT_EQ(OnPhone(3, "boot_a"), ExpectedRange(fw.files["boot.img"], 0xA00000));
  size_t reads = 0;
  for (const std::string& doc : root.Documents(3)) {
    if (doc.find("CMD:READ-FLASH") == std::string::npos) continue;
    // The length is parsed as hex from just after "<length>0x"; 10 is that tag's length.
    const uint64_t length = std::stoull(doc.substr(doc.find("<length>0x") + 10), nullptr, 16);
    // No single verify read may exceed 4 MiB.
    EXPECT_LE(length, 4u << 20);
    // Only reads over 0x10000 count. A 9 MiB image in pieces of at most 4 MiB needs at least three
    // (4 + 4 + 1 MiB).
    if (length > 0x10000) ++reads;
  }
  EXPECT_GE(reads, 3u);
}

// Whether the phone received any command on `partition` (by name or on its unit).
bool AnyCommandOn(const std::vector<std::string>& calls, const std::string& partition) {
  // The second pattern matches any raw write to unit UFS-LUA2, whatever partition the caller asks
  // about. Any raw write on the phone therefore counts as a command on the named partition.
  return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) {
    return c.find("PARTITION " + partition + " ") != std::string::npos || c.find("WRITE-FLASH UFS-LUA2") != std::string::npos;
  });
}

TEST_F(MtkTasks, ImagesLongerThanTheirPartitionLeaveItUntouched) {
  for (bool package : {false, true}) {
    SCOPED_TRACE(package ? "package" : "loose");
    MtkFirmware fw = SmallMtkFirmware();
    // 0x20001 bytes, one byte more than boot_a's 0x20000. The log line "(131073, 131072)" gives
    // the image's and the partition's sizes in decimal.
    fw.files["boot.img"] = TestContent(0x20001, 5, false);
    Load(fw, package);
    const int port = AddPhone(package ? 6 : 5);
    PutOnPhone(port, "boot_a", std::string(0x20000, 'o'));
    GlobalLogCapture log;
    // The run fails, boot_a gets no command, and its 'o' bytes stay as they were put.
    EXPECT_EQ(Run(TASK_TYPE_FLASH, port), kSpflFail);
    EXPECT_NE(Texts().find("error:boot_aError(Flash)"), std::string::npos) << Texts();
    EXPECT_EQ(Texts().find("Task Complete"), std::string::npos);
    EXPECT_NE(log.StopAndRead().find(", (131073, 131072) error"), std::string::npos);
    EXPECT_FALSE(AnyCommandOn(root.Calls(port), "boot_a"));
    EXPECT_EQ(OnPhone(port, "boot_a"), std::string(0x20000, 'o'));
  }
}

TEST_F(MtkTasks, APartitionBeyondTheLargestPlainImageIsRefusedAtOnce) {
  MtkFirmware fw = SmallMtkFirmware();
  // 0x20000001 is 536870913 bytes, one byte past 512 MiB. The log must not show that size followed
  // by " error", which is the line the image-size comparison writes.
  fw.partitions[2].size = 0x20000001;
  // The partitions after boot_a are laid end to end behind the enlarged one.
  for (size_t i = 3; i < fw.partitions.size(); ++i) fw.partitions[i].start = fw.partitions[i - 1].start + fw.partitions[i - 1].size;
  Load(fw);
  AddPhone(3);
  GlobalLogCapture log;
  EXPECT_EQ(Run(TASK_TYPE_FLASH), kSpflFail);
  EXPECT_EQ(row.LastText(), "error:boot_aError(Flash)");
  EXPECT_EQ(log.StopAndRead().find("536870913) error"), std::string::npos) << "refused before the image is looked at";
  EXPECT_FALSE(AnyCommandOn(root.Calls(3), "boot_a"));
}

TEST_F(MtkTasks, APackagedImageWithAWrongDigestIsRefusedBeforeTheErase) {
  struct Case {
    const char* file;
    std::string FileInfoStruct::*digest;  // the plain image's digest covers the partition
    const char* partition;
    const char* logged;
  };
  // Two cases. For boot.img the partition-wide digest is damaged; for userdata.img the file's own
  // digest is damaged. Each case expects its own log line.
  const Case cases[] = {{"boot.img", &FileInfoStruct::PartitionSha256Hash, "boot_a", ", error(sha256) \n"},
                        {"userdata.img", &FileInfoStruct::FileSha256Hash, "userdata", ", error(CheckSha256Final)\n"}};
  Load(SmallMtkFirmware(), true);
  // Ports 12 and 13, one per case, so each case has a fresh phone.
  int port = 12;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    AddPhone(port);
    PutOnPhone(port, "boot_a", std::string(0x20000, 'o'));
    GlobalLogCapture log;
    // The hook overwrites the chosen digest after Init and before the connect. 64 characters is
    // the hex length of a SHA-256 digest, so only the value is wrong.
    EXPECT_EQ(Run(TASK_TYPE_FLASH, port, TASK_STAGE_BACKUP,
                  [&](ClassSPFL& s) { s.PackageReader().GetFileInfo(k.file)->*k.digest = std::string(64, 'e'); }),
              kSpflFail);
    EXPECT_NE(Texts().find(std::string("error:") + k.partition + "Error(Flash)"), std::string::npos) << Texts();
    EXPECT_NE(log.StopAndRead().find(k.logged), std::string::npos);
    // The image decoded for the check is removed, even though the run fails.
    EXPECT_EQ(FileCount(env.dir.Slashed() + "ReadBackFiles/"), 0u) << "the decoded image is gone";
    ++port;
  }
  // Only port 12, the boot.img case, is checked for boot_a; port 13 ran the userdata case.
  EXPECT_FALSE(AnyCommandOn(root.Calls(12), "boot_a"));
  EXPECT_EQ(OnPhone(12, "boot_a"), std::string(0x20000, 'o'));
}

// A packaged image whose own digest the package leaves out could be damaged unnoticed: plain
// or sparse, it is refused before anything of it reaches the phone.
TEST_F(MtkTasks, APackagedImageWithoutItsDigestIsNeverSent) {
  struct Case {
    const char* file;
    const char* partition;
  };
  const Case cases[] = {{"boot.img", "boot_a"}, {"userdata.img", "userdata"}};
  Load(SmallMtkFirmware(), true);
  int port = 14;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    AddPhone(port);
    // The whole partition is filled beforehand, so any write to it would show in the comparison at
    // the end.
    const std::string before(Spec(k.partition).size, 'o');
    PutOnPhone(port, k.partition, before);
    GlobalLogCapture log;
    // Clearing FileSha256Hash leaves the package with no digest of the file itself, for the plain
    // image and the sparse one alike.
    EXPECT_EQ(Run(TASK_TYPE_FLASH, port, TASK_STAGE_BACKUP,
                  [&](ClassSPFL& s) { s.PackageReader().GetFileInfo(k.file)->FileSha256Hash.clear(); }),
              kSpflFail);
    EXPECT_EQ(row.LastText(), std::string("error:") + k.partition + "Error(Flash)") << Texts();
    EXPECT_NE(log.StopAndRead().find(std::string("File Sha256 Hash of File ") + k.file + " not been Set in File Info List\n"),
              std::string::npos);
    EXPECT_FALSE(AnyCommandOn(root.Calls(port), k.partition));
    EXPECT_EQ(OnPhone(port, k.partition), before);
    ++port;
  }
}

// What someone who can write the read-back folder plants at the name of the row's
// temporary folder, or a folder of our own that the sweep of leftovers keeps: the decoded
// image is never written into anything that was there before, and the row fails.
TEST_F(MtkTasks, ATemporaryFolderNameAlreadyTakenFailsTheFlash) {
  // A package is needed, because the temporary folder holds images decoded from a package.
  Load(SmallMtkFirmware(), true);
  const TempDir outside;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"a link to a folder elsewhere", [&](const fs::path& at) { fs::create_directory_symlink(outside.Path(), at); }},
      {"a dangling link", [&](const fs::path& at) { fs::create_symlink(outside.Path() / "gone", at); }},
      {"a file", [](const fs::path& at) { std::ofstream(at) << "planted"; }},
      {"a folder of ours holding a folder", [](const fs::path& at) { fs::create_directories(at / "kept"); }},
  };
  int port = 30;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const fs::path at = env.dir.Path() / "ReadBackFiles" / ("Temp_ttyACM" + std::to_string(port) + "_zv6789");
    fs::create_directories(at.parent_path());
    k.plant(at);
    // The type of what was planted (link, file or folder) is recorded, so the check after the run
    // can show it was not replaced.
    const fs::file_type planted = fs::symlink_status(at).type();
    AddPhone(port);
    GlobalLogCapture log;
    EXPECT_EQ(Run(TASK_TYPE_FLASH, port), kSpflFail);
    // preloader_a is the first image flashed, so the refusal fails the row at the first partition.
    EXPECT_EQ(row.LastText(), "error:preloader_aError(Flash)") << Texts();
    EXPECT_NE(log.StopAndRead().find(at.string()), std::string::npos) << "the log names the refused folder";
    // The outside folder stays empty, so nothing was written through either link.
    EXPECT_TRUE(fs::is_empty(outside.Path()));
    EXPECT_EQ(fs::symlink_status(at).type(), planted);
    // The folder planted for the last case holds one entry, "kept", which must still be its only
    // entry.
    if (planted == fs::file_type::directory) {
      EXPECT_EQ(std::distance(fs::directory_iterator(at), {}), 1) << "left as it was planted";
    }
    EXPECT_FALSE(AnyCommandOn(root.Calls(port), "preloader_a"));
    ++port;
  }
}

// A run killed with its image half decoded (kill -9, a power cut) leaves the temporary
// folder behind; the row's next run removes what runs of its own port left.
TEST_F(MtkTasks, ARowRemovesTheTemporaryFoldersItsKilledRunsLeft) {
  Load(SmallMtkFirmware(), true);
  const fs::path readBack = env.dir.Path() / "ReadBackFiles";
  // Two leftovers of port 3, under different suffixes, and one of port 33. That name begins with
  // "Temp_ttyACM3" too, so a match on the prefix alone would sweep another row's folder.
  for (const char* name : {"Temp_ttyACM3_zv6789", "Temp_ttyACM3_zv0001", "Temp_ttyACM33_zv6789"}) {
    fs::create_directories(readBack / name);
    std::ofstream(readBack / name / "boot_a.Ab3dE9") << std::string(4096, 'd');
  }
  const TempDir outside;
  std::ofstream(outside.Path() / "kept") << "kept";
  // A link with port 3's prefix that leads to a folder elsewhere. The file in it must survive the
  // sweep.
  fs::create_directory_symlink(outside.Path(), readBack / "Temp_ttyACM3_link");
  AddPhone(3);
  ASSERT_EQ(Run(TASK_TYPE_FLASH), 0) << Texts();
  EXPECT_TRUE(fs::exists(outside.Path() / "kept")) << "a link is never followed";
  EXPECT_FALSE(fs::exists(readBack / "Temp_ttyACM3_zv6789"));
  EXPECT_FALSE(fs::exists(readBack / "Temp_ttyACM3_zv0001"));
  EXPECT_TRUE(fs::exists(readBack / "Temp_ttyACM33_zv6789" / "boot_a.Ab3dE9")) << "another row's";
  EXPECT_EQ(OnPhone(3, "boot_a"), ExpectedRange(firmware.files["boot.img"], 0x20000));
}

// The decoded image is changed in its folder while the library reads it: the phone then
// holds other bytes than the tool decoded, and so does the file.
TEST_F(MtkTasks, ADecodedImageChangedWhileTheLibraryReadsItFailsTheFlash) {
  Load(SmallMtkFirmware(), true);
  // Progress every 4096 bytes, so events come while the library is still reading boot_a's decoded
  // file.
  AddPhone(3, {.settings = {"progress_step=4096"}});
  const fs::path readBack = env.dir.Path() / "ReadBackFiles";
  bool changed = false;
  std::string lastText;
  // lastText follows the last non-progress text, which names the partition being flashed. The
  // change is made once, at the first progress event during boot_a.
  const auto changeDecodedBoot = [&](const RowEvent& e) {
    if (e.code != ROW_PROGRESS_POS) lastText = e.text;
    if (e.code != ROW_PROGRESS_POS || lastText != "boot_a" || changed) return;
    for (const auto& file : fs::recursive_directory_iterator(readBack)) {
      if (!file.path().filename().string().starts_with("boot_a.")) continue;
      // The file is opened for update in place. Everything from byte 8192 to the end is
      // overwritten with 'X', so the size stays the same and only the content differs.
      std::fstream image(file.path(), std::ios::in | std::ios::out | std::ios::binary);
      image.seekp(8192);
      image << std::string(fs::file_size(file.path()) - 8192, 'X');
      // `changed` is set only if the stream is still good after the write. The ASSERT below then
      // shows that the change really happened.
      changed = bool(image);
    }
  };
  GlobalLogCapture log;
  EXPECT_EQ(Run(TASK_TYPE_FLASH, 3, TASK_STAGE_BACKUP, [&](ClassSPFL&) { row.onEvent = changeDecodedBoot; }), kSpflFail);
  ASSERT_TRUE(changed);
  EXPECT_EQ(row.LastText(), "error:boot_aError(Flash)") << Texts();
  EXPECT_NE(log.StopAndRead().find(", error(write/read is different)\n"), std::string::npos);
}

// Every fault of the phone that a task meets fails that task, with the row's error text.
TEST_F(MtkTasks, EveryPhoneFaultFailsTheTaskItHits) {
  struct Case {
    int32_t task;
    std::vector<std::string> settings;
    const char* rowText;
    const char* logged;
    bool sparseOnly = false;
  };
  // An empty `logged` always matches, since find("") returns 0, so those cases check only the
  // row's text.
  const char* kDiffers = ", error(write/read is different)\n";
  const Case cases[] = {
      {TASK_TYPE_FLASH, {"corrupt_after_write=1"}, "preloader_aError(Flash)", kDiffers},
      {TASK_TYPE_FLASH, {"corrupt_on_read=1"}, "preloader_aError(Flash)", kDiffers},
      {TASK_TYPE_FLASH, {"corrupt_after_write=1"}, "userdataError(Flash)", kDiffers, true},
      {TASK_TYPE_FLASH, {"corrupt_on_read=1"}, "userdataError(Flash)", kDiffers, true},
      {TASK_TYPE_FLASH, {"fail_command=CMD:ERASE-PARTITION", "fail_partition=misc"}, "miscError(erase)", ""},
      {TASK_TYPE_FLASH, {"fail_command=CMD:ERASE-PARTITION", "fail_partition=boot_a"}, "boot_aError(Flash)", ""},
      {TASK_TYPE_FLASH, {"fail_command=CMD:ERASE-PARTITION", "fail_partition=logs"}, "logsError(Flash)", ""},
      {TASK_TYPE_FLASH, {"fail_command=CMD:WRITE-PARTITION"}, "preloader_aError(Flash)", "Command:\n"},
      {TASK_TYPE_FLASH, {"fail_command=CMD:READ-FLASH"}, "preloader_aError(Flash)", kDiffers},
      {TASK_TYPE_FLASH, {"fail_command=CMD:WRITE-FLASH"}, "userdataError(Flash)", "Command:\n"},
      {TASK_TYPE_READBACK_LOGS, {"fail_command=CMD:READ-PARTITION"}, "logsError(Read)", "Command:\n"},
      {TASK_TYPE_UPDATE_BATTERY_INFO, {"fail_command=CMD:WRITE-PARTITION"}, "UpateBatteryInfomation Error", ""},
      {TASK_TYPE_READBACK_LOGS, {"fail_command=CMD:REBOOT"}, "DisconnectDevice Error", ""},
      {TASK_TYPE_FLASH, {"fail_command=CMD:GET-SYS-PROPERTY"}, "ReadSomeData Error", ""},
      {TASK_TYPE_FLASH, {"fail_command=CMD:GET-HW-INFO"}, "ReadSomeData Error", ""},
      {TASK_TYPE_FLASH, {"fail_command=CMD:EMMC-CONTROL"}, "ReadSomeData Error", ""},
      {TASK_TYPE_FLASH, {"fail_command=CMD:READ-PARTITION-TABLE"}, "ReadSomeData Error", ""},
  };
  // Ports 20 to 36, one fresh phone for each of the 17 cases.
  int port = 20;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.settings.back());
    SCOPED_TRACE(k.rowText);
    // The selection is set again in every case. The sparse-only cases select userdata alone, and
    // the cases after them need every partition selected again.
    for (PartitionStruct& p : env.description->Partitions) p.FlashSelected = !k.sparseOnly || p.Name == "userdata";
    AddPhone(port, {.settings = k.settings});
    GlobalLogCapture log;
    EXPECT_EQ(Run(k.task, port), kSpflFail);
    EXPECT_EQ(row.LastText(), std::string("error:") + k.rowText) << Texts();
    EXPECT_NE(log.StopAndRead().find(k.logged), std::string::npos);
    ++port;
  }
}

TEST_F(MtkTasks, ReadsTheDeviceInOrderAndNamesAPartitionThePhonePlacesElsewhere) {
  // The phone's table puts boot_a at 0x40000, while the firmware has it at 0x8000 with the same
  // size. The write and the verify therefore disagree, and the log names both places.
  AddPhone(3, {.table = {{"boot_a", 0x40000, 0x20000}}});
  GlobalLogCapture log;
  EXPECT_EQ(Run(TASK_TYPE_FLASH), kSpflFail);
  EXPECT_EQ(row.LastText(), "error:boot_aError(Flash)");
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find(", boot_a: firmware start 0x8000 size 0x20000, device start 0x40000 size 0x20000\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find(", error(write/read is different)\n"), std::string::npos);
  // misc sits where the firmware says, so it gets no line; only partitions whose place differs are
  // logged.
  EXPECT_EQ(text.find(", misc: firmware"), std::string::npos) << "only what differs";
  std::vector<std::string> reads;
  for (const std::string& call : root.Calls(3)) {
    // The vector matches only if each of the four read commands was sent exactly once, in this
    // order.
    for (const char* command : {"GET-SYS-PROPERTY", "GET-HW-INFO", "EMMC-CONTROL", "READ-PARTITION-TABLE"}) {
      if (call.find(std::string("CMD:") + command + " ") != std::string::npos) reads.push_back(command);
    }
  }
  EXPECT_EQ(reads, (std::vector<std::string>{"GET-SYS-PROPERTY", "GET-HW-INFO", "EMMC-CONTROL", "READ-PARTITION-TABLE"}));
}

// A plain ext4 image and a preloader from a package arrive as they are, the preloader behind
// the agent's own header, and the decoded copies are gone afterwards.
TEST_F(MtkTasks, AnExt4ImageAndAPreloaderFromAPackageEqualTheirSources) {
  const fs::path tree = env.dir.Path() / "tree", raw = env.dir.Path() / "boot.raw";
  fs::create_directories(tree);
  for (int i = 0; i < 8; ++i) {
    // Eight files of 12 KiB to 40 KiB (4096 × (i + 3)) for the ext4 tree; the last argument
    // alternates by even i.
    const std::string text = TestContent(4096 * (i + 3), uint32_t(i), i % 2 == 0);
    std::ofstream(tree / ("f" + std::to_string(i)), std::ios::binary).write(text.data(), std::streamsize(text.size()));
  }
  // An ext4 file system with 4096-byte blocks, made from the tree, in a 2 MiB file.
  ASSERT_EQ(RunExternalTool({"mke2fs", "-q", "-F", "-t", "ext4", "-b", "4096", "-d", tree.string(), raw.string(), "2M"}), 0);
  MtkFirmware fw = SmallMtkFirmware();
  // boot_a becomes 0x200000 bytes, the image's size exactly, so the whole partition is compared
  // against the image with no padding.
  fw.partitions[2].size = 0x200000;
  for (size_t i = 3; i < fw.partitions.size(); ++i) fw.partitions[i].start = fw.partitions[i - 1].start + fw.partitions[i - 1].size;
  fw.files["boot.img"] = FileText(raw);
  Load(fw, true);
  AddPhone(3);
  ASSERT_EQ(Run(TASK_TYPE_FLASH), 0) << Texts();
  EXPECT_TRUE(OnPhone(3, "boot_a") == fw.files["boot.img"]);
  EXPECT_EQ(OnPhone(3, "preloader_a"), StandInPreloaderArea(fw.files["preloader.bin"], 0x10000));
  EXPECT_EQ(FileCount(env.dir.Slashed() + "ReadBackFiles/"), 0u);
  // Every raw WRITE-FLASH must target UFS-LUA2, the unit the sparse userdata is written to. The
  // ext4 image must not be written raw.
  for (const std::string& doc : root.Documents(3)) {
    if (doc.find("CMD:WRITE-FLASH") == std::string::npos) continue;
    EXPECT_NE(doc.find("<partition>UFS-LUA2</partition>"), std::string::npos) << "raw writes only for the sparse image";
  }
}

TEST_F(MtkTasks, APackageFileTableSizeBeyondThePartitionIsRefused) {
  // The digest covers only the partition's size, so only the size check stops this.
  Load(SmallMtkFirmware(), true);
  const int port = AddPhone(7);
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  spfl = std::make_unique<ClassSPFL>();
  ASSERT_EQ(spfl->Init(env.description.get(), &row, 0, env.Plan(), SessionShared()), 0);
  // 0x7FFFFFFFFFFF is 140737488355327. It is logged against boot_a's 131072 bytes when the size is
  // refused.
  spfl->PackageReader().GetFileInfo("boot.img")->OriginalLength = 0x7FFFFFFFFFFF;
  spfl->UsePort(port, "");
  ASSERT_EQ(spfl->DeviceInitialScanConnect(), 0);
  GlobalLogCapture log;
  EXPECT_EQ(spfl->AutoTaskProcess(env.Plan()), kSpflFail);
  EXPECT_NE(log.StopAndRead().find(", (140737488355327, 131072) error"), std::string::npos);
  EXPECT_FALSE(AnyCommandOn(root.Calls(port), "boot_a"));
  // After the failed run, the session no longer holds the package.
  EXPECT_FALSE(spfl->HoldsPackage());  // the ended run let its package go
}

TEST_F(MtkTasks, SparseImagesMustFitTheirPartitionAndHoldEveryChunk) {
  struct Case {
    const char* why;
    std::vector<uint8_t> image;
  };
  const std::vector<uint8_t> block(4096, 0x5A);
  // A sparse image of two raw chunks of one 4096-byte block each.
  std::vector<uint8_t> shortFile = SparseImageBuilder().Raw(block).Raw(block).Bytes();
  // The second chunk's data (4096 bytes) and its 12-byte chunk header are cut off the end.
  shortFile.resize(shortFile.size() - 4096 - 12);  // the second chunk is missing
  // Offset 20 of the sparse file header is the total chunk count. Setting it to 2 keeps the header
  // claiming a chunk that the file no longer holds.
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
    // Each case loads its own firmware, so the earlier case's userdata image is gone.
    Load(fw);
    AddPhone(port);
    EXPECT_EQ(Run(TASK_TYPE_FLASH, port), kSpflFail);
    EXPECT_NE(Texts().find("error:userdataError(Flash)"), std::string::npos) << Texts();
    ++port;
  }
}

TEST_F(MtkTasks, ReadBackAndLogsWriteOneFilePerPartitionNamedForThePhone) {
  // The product id holds "../". The names checked below show it as ".._zv", so both files stay
  // inside the read-back folder.
  AddPhone(3, {.productId = "../zv"});
  PutOnPhone(3, "boot_a", std::string(0x20000, 'b'));
  PutOnPhone(3, "logs", std::string(0x3000, 'l'));
  // Index 2 is boot_a, as the "boot_a_boot.img" file name checked below shows.
  env.description->Partitions[2].ReadBackSelected = true;
  ASSERT_EQ(Run(TASK_TYPE_READBACK), 0) << Texts();
  ASSERT_EQ(Run(TASK_TYPE_READBACK_LOGS), 0) << Texts();
  const std::string folder = env.dir.Slashed() + "ReadBackFiles/";
  EXPECT_EQ(FileText(folder + "ReadBack_ttyACM3_.._zv_boot_a_boot.img"), std::string(0x20000, 'b'));
  EXPECT_EQ(FileText(folder + "ReadBack_ttyACM3_.._zv_logs.bin"), std::string(0x3000, 'l'));
  // Exactly the two files: one from the read-back and one from the logs read.
  EXPECT_EQ(FileCount(folder), 2u);
}

TEST_F(MtkTasks, LinksPlantedAtTheReadBackAndReportNamesAreReplacedAndTheirTargetsKept) {
  AddPhone(3);
  PutOnPhone(3, "boot_a", std::string(0x20000, 'b'));
  PutOnPhone(3, "zv_reserve1", StatusRecord(1, 2));
  env.description->Partitions[2].ReadBackSelected = true;
  const fs::path folder = env.dir.Path() / "ReadBackFiles";
  // Links are planted at both final names and at both ".part" names, before either run.
  const PlantedLink readBack(folder / "ReadBack_ttyACM3_zv6789_boot_a_boot.img");
  const PlantedLink report(folder / "ttyACM3_zv6789_DeviceStatus.txt");
  // The temporary names that earlier versions used, which anyone could foresee.
  const PlantedLink readBackPart(folder / "ReadBack_ttyACM3_zv6789_boot_a_boot.img.part");
  const PlantedLink reportPart(folder / "ttyACM3_zv6789_DeviceStatus.txt.part");
  ASSERT_EQ(Run(TASK_TYPE_READBACK), 0) << Texts();
  ASSERT_EQ(Run(TASK_TYPE_CHECK_STATUS), 0) << Texts();
  // Two files remain: the read-back and the report. The links at the ".part" names did not turn
  // into further files.
  EXPECT_EQ(FileCount(folder.string()), 2u);
  for (const PlantedLink* link : {&readBack, &report, &readBackPart, &reportPart}) {
    EXPECT_TRUE(link->OutsideUntouched()) << link->At();
    EXPECT_TRUE(link->Replaced()) << link->At();
  }
  EXPECT_EQ(FileText(readBack.At()), std::string(0x20000, 'b'));
  EXPECT_NE(FileText(report.At()).find("Ever Unlocked: "), std::string::npos);
}

TEST_F(MtkTasks, ALongProductIdStillGivesWholeReadBackAndReportFiles) {
  // A 240-character product id makes the file names long. The checks below require each name to
  // keep its fixed start and its fixed end.
  AddPhone(3, {.productId = std::string(240, 'z')});
  PutOnPhone(3, "boot_a", std::string(0x20000, 'b'));
  PutOnPhone(3, "zv_reserve1", StatusRecord(1, 2));
  env.description->Partitions[2].ReadBackSelected = true;
  ASSERT_EQ(Run(TASK_TYPE_READBACK), 0) << Texts();
  ASSERT_EQ(Run(TASK_TYPE_CHECK_STATUS), 0) << Texts();
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(env.dir.Path() / "ReadBackFiles")) {
    names.push_back(item.path().filename().string());
  }
  // Sorted, "ReadBack_…" comes before "ttyACM3_…" because 'R' sorts before 't'.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
  EXPECT_TRUE(names[0].starts_with("ReadBack_ttyACM3_zzz") && names[0].ends_with("z_boot_a_boot.img")) << names[0];
  EXPECT_TRUE(names[1].starts_with("ttyACM3_zzz") && names[1].ends_with("z_DeviceStatus.txt")) << names[1];
}

// Killed while the library writes the file; the next read-back leaves only whole files.
TEST_F(MtkTasks, AReadBackKilledMidFileLeavesNothingOnceReadAgain) {
  // The fast style forks a child that runs the block with this fixture's objects as they are now.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's folder
  AddPhone(3, {.settings = {"progress_step=4096"}});
  PutOnPhone(3, "boot_a", std::string(0x20000, 'b'));
  env.description->Partitions[2].ReadBackSelected = true;
  const fs::path folder = env.dir.Path() / "ReadBackFiles";
  EXPECT_EXIT(
      {
        GlobalConfig.mTaskType = TASK_TYPE_READBACK;
        spfl = std::make_unique<ClassSPFL>();
        row.onEvent = [](const RowEvent& event) {
          // The child is killed at the first progress past zero, after the library has written
          // part of the file.
          if (event.code == ROW_PROGRESS_POS && event.value > 0) raise(SIGKILL);
        };
        spfl->Init(env.description.get(), &row, 0, env.Plan(), SessionShared());
        spfl->UsePort(3, "ttyACM3");
        if (spfl->DeviceInitialScanConnect() == 0) spfl->AutoTaskProcess(env.Plan());
        _exit(1);
      },
      testing::KilledBySignal(SIGKILL), "");
  // Exactly one file is left: the killed run's temporary one, not a file at the final name.
  ASSERT_EQ(FileCount(folder.string()), 1u) << "the killed read-back's temporary file";

  // The next read-back must end with one whole file at the final name.
  ASSERT_EQ(Run(TASK_TYPE_READBACK), 0) << Texts();
  EXPECT_EQ(FileCount(folder.string()), 1u);
  EXPECT_EQ(FileText(folder / "ReadBack_ttyACM3_zv6789_boot_a_boot.img"), std::string(0x20000, 'b'));
}

TEST_F(MtkTasks, CheckStatusReportsThisRunsRecordOnly) {
  AddPhone(3);
  PutOnPhone(3, "zv_reserve1", StatusRecord(1, 2));
  ASSERT_EQ(Run(TASK_TYPE_CHECK_STATUS), 0) << Texts();
  // The report's state is read from the record that was put into zv_reserve1 before the run.
  EXPECT_TRUE(spfl->DeviceInfo().EverUnlocked);
  const std::string report = FileText(env.dir.Slashed() + "ReadBackFiles/ttyACM3_zv6789_DeviceStatus.txt");
  EXPECT_NE(report.find("Ever Unlocked: "), std::string::npos) << report;

  // The next phone has no record: its run fails and shows nothing of the previous one.
  AddPhone(4);
  GlobalConfig.mTaskType = TASK_TYPE_CHECK_STATUS;
  row = RowRecorder();
  // The same session object is moved to port 4 without a new Init, so it must reset the device
  // info it took from phone 3.
  spfl->UsePort(4, "ttyACM4");
  ASSERT_EQ(spfl->DeviceInitialScanConnect(), 0);
  EXPECT_EQ(spfl->AutoTaskProcess(env.Plan()), kSpflFail);
  EXPECT_FALSE(spfl->DeviceInfo().EverUnlocked);
  EXPECT_NE(Texts().find("error:ReadDeviceStatus Error"), std::string::npos) << Texts();

  // A report that cannot be written fails the run.
  PutOnPhone(4, "zv_reserve1", StatusRecord(1, 2));
  // With the read-back folder removed, the report has nowhere to go.
  fs::remove_all(spfl->ReadBackFolder());
  row = RowRecorder();
  // The failed run above left its session open, and the replug brings phone 4 back as a new
  // arrival before the next connect.
  root.Replug(4);
  ASSERT_EQ(spfl->DeviceInitialScanConnect(), 0);
  EXPECT_EQ(spfl->AutoTaskProcess(env.Plan()), kSpflFail);
  EXPECT_NE(Texts().find("error:ReadDeviceStatus Error"), std::string::npos) << Texts();
}

// A task whose category holds no partition did nothing: it fails with its row error and a
// log line naming what was missing. A Backup that kept nothing leaves the new board nothing
// to restore.
TEST_F(MtkTasks, ATaskWhoseCategoryHoldsNoPartitionFailsNamingIt) {
  struct Case {
    int32_t task;
    int32_t stage;
    int category;
    const char* rowText;
    const char* op;
    const char* missing;
  };
  const Case cases[] = {
      {TASK_TYPE_UPDATE_BATTERY_INFO, 0, 7, "UpateBatteryInfomation Error", "UpdateBatteryInfo", "battery information"},
      {TASK_TYPE_CHANGE_BOARD, TASK_STAGE_BACKUP, 8, "ChangeBoard Error", "ChangeBoard", "change board"},
      {TASK_TYPE_CHANGE_BOARD, TASK_STAGE_RESTORE, 8, "ChangeBoard Error", "ChangeBoard", "change board"},
      {TASK_TYPE_READBACK_LOGS, 0, 4, "ReadBackLogs Error", "ReadBackLogs", "log"},
      {TASK_TYPE_CHECK_STATUS, 0, 6, "ReadDeviceStatus Error", "ReadDeviceStatus", "device status"},
  };
  int port = 30;
  for (const Case& k : cases) {
    // The exact log line expected when the category is empty.
    const std::string what = std::string(", error: no ") + k.missing + " partition\n";
    SCOPED_TRACE(what);
    // The case's category bit is cleared from every partition, so the task finds no partition in
    // it.
    for (PartitionStruct& p : env.description->Partitions) p.CategoryMask &= ~(uint64_t{1} << k.category);
    AddPhone(port);
    GlobalLogCapture log;
    EXPECT_EQ(Run(k.task, port, k.stage), kSpflFail);
    EXPECT_EQ(row.LastText(), std::string("error:") + k.rowText) << Texts();
    const std::string text = log.StopAndRead();
    const size_t at = text.find(what);
    ASSERT_NE(at, std::string::npos) << text;
    // The operation's name, with " spfl(", must appear earlier in the log than the message about
    // the missing partition.
    EXPECT_NE(text.rfind(std::string(k.op) + "() spfl(", at), std::string::npos);
    EXPECT_EQ(FileCount(env.dir.Slashed() + "ReadBackFiles/"), 0u);
    // A Backup that found nothing keeps no backup record.
    EXPECT_EQ(GlobalConfig.BackupCount(), 0u);
    ++port;
  }
}

// A firmware size that no memory holds, or that the phone's own partition does not have,
// fails the task that reads the partition into memory before anything is read.
TEST_F(MtkTasks, APartitionTooLargeToReadIntoMemoryIsRefusedBeforeTheRead) {
  struct Case {
    int32_t task;
    const char* partition;
    uint64_t size;
    const char* logged;
  };
  const Case cases[] = {
      {TASK_TYPE_CHECK_STATUS, "zv_reserve1", uint64_t{1} << 62, " is larger than the largest partition read into memory"},
      {TASK_TYPE_UPDATE_BATTERY_INFO, "binfo", 0x20000001, " is larger than the largest partition read into memory"},
      {TASK_TYPE_CHANGE_BOARD, "binfo", 0x2000, " is larger than the phone's partition (4096 bytes)"},
  };
  int port = 40;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.partition);
    AddPhone(port);
    // The size is changed in the scatter entries directly, after the firmware is loaded.
    for (ScatterPartitionEntry& entry : env.description->Entries) {
      if (entry.partition_name == k.partition) entry.partition_size = k.size;
    }
    GlobalLogCapture log;
    EXPECT_EQ(Run(k.task, port), kSpflFail);
    EXPECT_EQ(Texts().find("Task Complete"), std::string::npos) << Texts();
    EXPECT_NE(log.StopAndRead().find(std::string(", error: ") + k.partition + " of " + std::to_string(k.size) +
                                     " bytes" + k.logged),
              std::string::npos);
    EXPECT_FALSE(AnyCommandOn(root.Calls(port), k.partition));
    // Reloading the small firmware undoes the changed size before the next case.
    Load(SmallMtkFirmware());
    ++port;
  }
}

// A failed Check Status lets the phone be: no disconnect, the session stays open until the
// phone leaves or arrives again.
TEST_F(MtkTasks, AFailedCheckStatusLeavesThePhoneInFlashMode) {
  AddPhone(3);  // no device-status record on the phone
  EXPECT_EQ(Run(TASK_TYPE_CHECK_STATUS), kSpflFail);
  EXPECT_EQ(row.Texts(), (std::vector<std::string>{"info:EnterFlashMode", "info:ReadSomeData", "info:ReadDeviceStatus",
                                                   "error:ReadDeviceStatus Error"}));
  // The session is still open after the failure.
  EXPECT_NE(spfl->Session(), 0);
  // No reboot of any kind was sent.
  for (const std::string& call : root.Calls(3)) EXPECT_EQ(call.find("CMD:REBOOT"), std::string::npos) << call;
}

// A failed run lets the phone go as a complete one does: rebooted only when the plan says
// Reboot After Complete.
TEST_F(MtkTasks, AFailedRunRebootsThePhoneOnlyWhenThePlanSaysSo) {
  int port = 3;
  for (const bool reboot : {true, false}) {
    SCOPED_TRACE(reboot);
    // The plan's reboot setting is set before Run, so the plan made in Run carries it.
    GlobalConfig.mRebootAfterComplete = reboot;
    AddPhone(port, {.settings = {"fail_command=CMD:WRITE-PARTITION"}});
    EXPECT_EQ(Run(TASK_TYPE_FLASH, port), kSpflFail);
    std::vector<std::string> reboots;
    for (const std::string& d : root.Documents(port)) {
      if (d.find("<command>CMD:REBOOT</command>") != std::string::npos) reboots.push_back(d);
    }
    // One reboot in either case. Its action is IMMEDIATE when the plan asks for a reboot and
    // DISCONNECT when it does not.
    ASSERT_EQ(reboots.size(), 1u);
    EXPECT_NE(reboots[0].find(reboot ? "<action>IMMEDIATE</action>" : "<action>DISCONNECT</action>"), std::string::npos)
        << reboots[0];
    ++port;
  }
}

// The library throws out of the end of a complete run, as the session is destroyed or as
// the library is cleaned up after it: the phone, let go already, gets no second reboot,
// nothing is sent on a session destroyed already, and no session is left open.
TEST_F(MtkTasks, AThrowAsACompleteRunClosesItsSessionSendsThePhoneNothingMore) {
  struct Case {
    std::vector<std::string> phoneSettings;
    std::string throwingLibraryCall;
  };
  const Case cases[] = {
      {{"throw.destroy_session=1", "throw.destroy_session.once=1"}, ""},
      {{}, "cleanup"},
  };
  int port = 3;
  for (const Case& k : cases) {
    SCOPED_TRACE(port);
    AddPhone(port, {.settings = k.phoneSettings});
    if (!k.throwingLibraryCall.empty()) {
      // The library call throws once and then works again, so later calls, such as the test's own
      // cleanup, can succeed.
      root.AddLibrarySetting("throw." + k.throwingLibraryCall + "=1");
      root.AddLibrarySetting("throw." + k.throwingLibraryCall + ".once=1");
    }
    GlobalLogCapture log;
    EXPECT_THROW(Run(TASK_TYPE_FLASH, port), std::bad_alloc);
    // The throw must still leave the session object with no open session.
    EXPECT_EQ(spfl->Session(), 0);
    spfl.reset();
    const std::string logged = log.StopAndRead();
    EXPECT_EQ(logged.find("no such session"), std::string::npos) << logged;
    const std::vector<std::string> documents = root.Documents(port);
    EXPECT_EQ(std::count_if(documents.begin(), documents.end(),
                            [](const std::string& d) { return d.find("<command>CMD:REBOOT</command>") != std::string::npos; }),
              1);
    const std::vector<std::string> calls = root.Calls(port);
    ASSERT_FALSE(calls.empty());
    // The phone's last call is the destroy of the session, which returned 0; nothing was sent
    // after it.
    EXPECT_TRUE(calls.back().starts_with("destroy_session -> 0")) << calls.back();
    ++port;
  }
  EXPECT_EQ(StandInLibrary().flashtool_cleanup(), 0) << "the start-up the throw left, cleaned up by the test";
}

TEST_F(MtkTasks, UpdateBatteryStampsTheDateAndFailuresShowAnError) {
  AddPhone(3);
  ASSERT_EQ(Run(TASK_TYPE_UPDATE_BATTERY_INFO), 0) << Texts();
  // The first 24 bytes of binfo: a 14-character prefix followed by the configured manufacture
  // date.
  EXPECT_EQ(OnPhone(3, "binfo").substr(0, 24), "ZORVANE_MODIFY2024-03-15");
  EXPECT_EQ(row.Texts(), (std::vector<std::string>{"info:EnterFlashMode", "info:ReadSomeData",
                                                   "info:UpateBatteryInfomation", "info:Reading Battery Information",
                                                   "info:Writing Battery Information", "info:DisconnectDevice",
                                                   "done:Task Complete"}));
  // A date that cannot be read fails the next update.
  GlobalConfig.mBatteryManufactureDate = "not a date";
  EXPECT_EQ(Run(TASK_TYPE_UPDATE_BATTERY_INFO), kSpflFail);
  EXPECT_EQ(row.LastText(), "error:UpateBatteryInfomation Error");
}

// The run is the plan's: what the configuration says once the plan is made reaches it not.
TEST_F(MtkTasks, ARunFollowsItsPlanWhateverTheConfigurationSaysLater) {
  AddPhone(3);
  GlobalConfig.mTaskType = TASK_TYPE_UPDATE_BATTERY_INFO;
  Connect(3);
  // The plan is taken while the task is Update Battery. Everything changed after this line must
  // not reach the run.
  const std::shared_ptr<const RunPlan> plan = env.Plan();
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  GlobalConfig.mBatteryManufactureDate = "not a date";
  // Every partition is reset to a default PartitionStruct, so the configuration no longer selects
  // anything.
  for (PartitionStruct& p : env.description->Partitions) p = PartitionStruct();  // nothing selected any more
  ASSERT_EQ(spfl->AutoTaskProcess(plan), 0) << Texts();
  EXPECT_EQ(OnPhone(3, "binfo").substr(0, 24), "ZORVANE_MODIFY2024-03-15");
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
  // The record names the backup file, relative to the read-back folder.
  const fs::path file = fs::path(GlobalConfig.mReadBackDir) / record.FileName;

  // The file is one header and the payload that openssl deciphers to the old board's bytes.
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  // The file holds a 112-byte header, then the payload.
  ASSERT_GT(bytes.size(), 112u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "ZVENCODE");
  // Bytes 40 to 111 are zero: the header stores no key.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 112), std::vector<uint8_t>(72, 0)) << "no key";
  const fs::path payload = env.dir.Path() / "payload.bin", plain = env.dir.Path() / "plain.bin";
  WriteFileBytes(payload, std::vector<uint8_t>(bytes.begin() + 112, bytes.end()));
  // The record's 32-byte key and 16-byte IV, as hex, are the sizes AES-256-CBC needs.
  ASSERT_EQ(RunExternalTool({"openssl", "enc", "-d", "-aes-256-cbc", "-K", HexOf({record.Key, record.Key + 32}), "-iv",
                             HexOf({record.Iv, record.Iv + 16}), "-in", payload.string(), "-out", plain.string()}), 0);
  EXPECT_EQ(FileText(plain), oldBoard);

  // A second Backup replaces the record and its file.
  ASSERT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 3, TASK_STAGE_BACKUP), 0) << Texts();
  // A second Backup keeps one record, and the first backup's file is deleted.
  EXPECT_EQ(GlobalConfig.BackupCount(), 1u);
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(GlobalConfig.FindBackupInfo("binfo", 0, &record));

  // The restore onto phone 4 clears every record and file once it succeeds.
  ASSERT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 4, TASK_STAGE_RESTORE), 0) << Texts();
  EXPECT_EQ(OnPhone(4, "binfo"), oldBoard);
  EXPECT_EQ(GlobalConfig.BackupCount(), 0u);
  EXPECT_EQ(FileCount(GlobalConfig.mReadBackDir), 0u);
}

TEST_F(MtkTasks, ARestoreThatMissesABackedUpPartitionKeepsTheFiles) {
  // logs joins binfo in category 8, so the Backup keeps two records.
  Category("logs", 8);
  AddPhone(3);
  AddPhone(4);
  ASSERT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 3, TASK_STAGE_BACKUP), 0) << Texts();
  ASSERT_EQ(GlobalConfig.BackupCount(), 2u);
  for (PartitionStruct& p : env.description->Partitions) {
    // logs leaves every category, so the Restore does not restore it.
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
  // binfo becomes 5 bytes, and the phone holds "12345" there.
  fw.partitions[4].size = 5;
  Load(fw);
  AddPhone(5);
  PutOnPhone(5, "binfo", "12345");
  ASSERT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 5, TASK_STAGE_BACKUP), 0) << Texts();
  PartitionEncryptInfo record;
  ASSERT_TRUE(GlobalConfig.FindBackupInfo("binfo", 0, &record));
  const fs::path file = fs::path(GlobalConfig.mReadBackDir) / record.FileName;
  // The 112-byte header plus one 16-byte cipher block.
  EXPECT_EQ(fs::file_size(file), 112u + 16u);

  // Sizes in the header that do not describe the file are refused.
  std::vector<uint8_t> bytes = ReadFileBytes(file);
  // Byte 24 is changed to 0x40. The header then gives a size that does not fit this file.
  bytes[24] = 0x40;  // the original size
  WriteFileBytes(file, bytes);
  GlobalLogCapture log;
  EXPECT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 5, TASK_STAGE_RESTORE), kSpflFail);
  EXPECT_NE(log.StopAndRead().find("[ChangeBoard] Fail to Get correct Header from File: " + file.string()),
            std::string::npos);
  EXPECT_EQ(row.LastText(), "error:ChangeBoard Error");

  // An original size that the deciphered data do not have.
  bytes[24] = 4;
  WriteFileBytes(file, bytes);
  GlobalLogCapture sizeLog;
  EXPECT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 5, TASK_STAGE_RESTORE), kSpflFail);
  EXPECT_NE(sizeLog.StopAndRead().find("[ChangeBoard] Fail to decrypted data (size not match) read from File: " +
                                       file.string()), std::string::npos);
  EXPECT_EQ(OnPhone(5, "binfo"), "12345");

  // An unknown stage fails even where no partition is in the category.
  for (PartitionStruct& p : env.description->Partitions) p.CategoryMask = 0;
  EXPECT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 5, 7), kSpflFail);
  EXPECT_EQ(row.LastText(), "error:ChangeBoard Error");
}

TEST_F(MtkTasks, ABackupLargerThanThePartitionIsNotRestored) {
  AddPhone(3);
  PutOnPhone(3, "binfo", TestContent(0x1000, 43, false));
  ASSERT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 3, TASK_STAGE_BACKUP), 0) << Texts();
  MtkFirmware fw = SmallMtkFirmware();
  // The new phone's binfo is 0x800 bytes, half the 0x1000 backed up from phone 3.
  fw.partitions[4].size = 0x800;
  Load(fw);
  AddPhone(4);
  PutOnPhone(4, "binfo", std::string(0x800, 'n'));
  GlobalLogCapture log;
  EXPECT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 4, TASK_STAGE_RESTORE), kSpflFail);
  EXPECT_NE(log.StopAndRead().find("[ChangeBoard] Fail to Get correct Header from File: "), std::string::npos);
  EXPECT_FALSE(AnyCommandOn(root.Calls(4), "binfo"));
  EXPECT_EQ(OnPhone(4, "binfo"), std::string(0x800, 'n'));
  // The record stays, to be restored onto a phone it fits.
  EXPECT_EQ(GlobalConfig.BackupCount(), 1u) << "kept for a phone it fits";
}

TEST_F(MtkTasks, ABackupThatCannotBeWrittenLeavesNoFileAndNoRecord) {
  AddPhone(3);
  const fs::path blocked = env.dir.Path() / "blocked";
  // A file named "blocked" stands where the read-back path needs a folder, so the backup file
  // cannot be opened.
  std::ofstream(blocked) << "a file where the folder should be";
  GlobalConfig.mReadBackDir = (blocked / "ReadBackFiles").string();
  GlobalLogCapture log;
  EXPECT_EQ(Run(TASK_TYPE_CHANGE_BOARD, 3, TASK_STAGE_BACKUP), kSpflFail);
  EXPECT_NE(log.StopAndRead().find("[ChangeBoard] Fail to open File: "), std::string::npos);
  EXPECT_EQ(GlobalConfig.BackupCount(), 0u);
  // No file named by a lone backslash may appear in the working directory.
  EXPECT_FALSE(fs::exists(fs::current_path() / "\\"));
  EXPECT_EQ(row.LastText(), "error:ChangeBoard Error");
}

TEST_F(MtkTasks, AStopBeforeTheRunIsKeptAndEndsItWithoutTaskComplete) {
  AddPhone(3);
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  Connect(3);
  // The stop is requested after connecting and before the task starts.
  spfl->RequestStop();
  EXPECT_EQ(spfl->AutoTaskProcess(env.Plan()), kSpflStopped);
  EXPECT_EQ(Texts(), "");
  EXPECT_EQ(OnPhone(3, "boot_a"), std::string(0x20000, '\0')) << "nothing flashed";
  EXPECT_EQ(spfl->Session(), 0);
}

// A Stop while one partition is flashed lets that partition finish and ends the Flash
// before the next: the next partition gets no command.
TEST_F(MtkTasks, AStopDuringAPartitionSendsNoCommandForTheNext) {
  AddPhone(3);
  EXPECT_EQ(Run(TASK_TYPE_FLASH, 3, TASK_STAGE_BACKUP,
                [this](ClassSPFL& s) {
                  // The stop is requested when the row shows "boot_a". boot_a is still flashed in
                  // full, and userdata is never started.
                  row.onEvent = [&s](const RowEvent& e) {
                    if (e.text == "boot_a") s.RequestStop();
                  };
                }),
            kSpflStopped);
  EXPECT_EQ(OnPhone(3, "boot_a"), ExpectedRange(firmware.files["boot.img"], 0x20000));
  EXPECT_FALSE(AnyCommandOn(root.Calls(3), "userdata"));
  EXPECT_EQ(Texts().find("Task Complete"), std::string::npos) << Texts();
}

// A row that stops answering is named by the library call it waits in: the name holds only
// while that call runs, so a run held anywhere else is never blamed on a call that returned.
TEST_F(MtkTasks, TheStepARunWaitsInIsNamedOnlyWhileItsCallRuns) {
  AddPhone(3, {.settings = {"progress_step=4096"}});
  // Texts are sent between library calls, so the step seen there must be empty.
  std::set<std::string> betweenCalls;  // at the row's texts, which are sent between calls
  std::set<std::string> inCalls;       // at progress the library reports from inside a call
  ASSERT_EQ(Run(TASK_TYPE_FLASH, 3, TASK_STAGE_BACKUP,
                [&](ClassSPFL& s) {
                  row.onEvent = [&](const RowEvent& e) {
                    (e.code == ROW_PROGRESS_POS ? inCalls : betweenCalls).insert(s.CurrentStep());
                  };
                }),
            0)
      << Texts();
  // Every non-progress event saw an empty step.
  EXPECT_EQ(betweenCalls, std::set<std::string>{""});
  // During boot_a's write, the step names the library call and the partition.
  EXPECT_TRUE(inCalls.contains("ExecuteCmdWritePartitionFromFile boot_a")) << ::testing::PrintToString(inCalls);
  EXPECT_EQ(spfl->CurrentStep(), "");
}

TEST_F(MtkTasks, AnUnpluggedPhoneFailsTheFlashWithAnErrorRow) {
  // The phone hangs up after 8192 bytes, which is during the first image, preloader_a.
  AddPhone(3, {.settings = {"hangup_after_bytes=8192"}});
  EXPECT_EQ(Run(TASK_TYPE_FLASH), kSpflFail);
  EXPECT_EQ(row.LastText(), "error:preloader_aError(Flash)");
}

TEST_F(MtkTasks, AFlashWithNothingSelectedStillCompletes) {
  // No partition is selected, so the Flash only connects, reads the device and disconnects.
  for (PartitionStruct& p : env.description->Partitions) p.FlashSelected = false;
  AddPhone(3);
  ASSERT_EQ(Run(TASK_TYPE_FLASH), 0);
  EXPECT_EQ(row.Texts(), (std::vector<std::string>{"info:EnterFlashMode", "info:ReadSomeData", "info:DisconnectDevice",
                                                   "done:Task Complete"}));
  // A second run in the same test with task value 42 must also return 0.
  ASSERT_EQ(Run(42), 0);
}

}  // namespace
