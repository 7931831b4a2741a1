// The device manager with MediaTek rows on stand-in phones that arrive as ttyACM ports of
// the fake device tree: every task on several phones at once, Stop, an unplug, and every
// library call of a row made on that row's worker thread.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/device_detector_mtk.h"
#include "app/device_manager.h"
#include "app/mtk_device_engine.h"
#include "config/config_provider.h"
#include "config/run_plan.h"
#include "core/base/timing.h"
#include "mediatek/flashtool_library.h"
#include "support/bounded_wait.h"
#include "support/external_tool.h"
#include "support/fake_sysfs.h"
#include "support/global_log_capture.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/package_writer.h"
#include "support/qcom_session_fixture.h"
#include "support/recording_ui.h"
#include "support/status_record.h"

namespace fs = std::filesystem;

namespace {

// A step of the test's own, run once on the row's thread just after the library's connect
// succeeded, before the tool has looked at the phone again.
std::function<void()> afterNextConnect;

int ConnectThenStep(int session, const char* port, const char* options, const char* auth, int reserved1,
                    int reserved2) {
  const int result = StandInLibrary().flashtool_connect_device(session, port, options, auth, reserved1, reserved2);
  if (result == 0 && afterNextConnect) std::exchange(afterNextConnect, nullptr)();
  return result;
}

class DeviceManagerMtkTest : public testing::Test {
 protected:
  DeviceManagerMtkTest() : session(GlobalConfig) { GlobalTiming().stopPollMs = 1; }
  ~DeviceManagerMtkTest() override {
    manager.reset();
    afterNextConnect = nullptr;
    ExpectLibraryReleased(root);
  }

  void Load(const MtkFirmware& fw, bool package = false) {
    firmware = fw;
    firmware.WriteVendorFolder(env.dir.Path() / "fw");
    ASSERT_TRUE(package ? env.LoadPackage(firmware.WritePackage(env.dir.Path())) : env.LoadVendorFolder(env.dir.Path() / "fw"));
    ApplyMtkTestCategories(*env.description);
  }
  // Plugs phone COM<port> as /dev/ttyACM<port> on USB port 1-<port>.
  void Plug(int port, const std::vector<std::string>& settings = {}) {
    const std::string node = sysfs.AddUsbTty({"1-" + std::to_string(port), "0e8d", "2000", "cdc_acm"},
                                             "ttyACM" + std::to_string(port));
    root.AddPhone(port, firmware.PartitionXml(), {.node = node, .settings = settings});
  }
  void Arrive() {
    for (const DeviceRecord& rec : DeviceDetectorMtk(sysfs.Paths()).EnumPresentDevices()) manager->AddDevice(rec);
  }
  void MakeManager(const FlashToolLibrary& library = StandInLibrary()) {
    manager = std::make_unique<DeviceManager>(
        DeviceManagerServices{list, session, prompter, window, MtkDeviceEngineFactory(env.description.get(), library)});
    Arrive();
  }
  // Starts the current task and waits until `rows` runs have ended.
  void RunAll(int rows) {
    const int before = static_cast<int>(window.Ended().size());
    env.PublishSelections();
    runMark = information.Mark();
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(window.WaitForTasksEnded(before + rows));
  }
  // Waits until the row's Information says `text` for the run RunAll started last.
  bool Ends(int32_t row, const std::string& text = "Task Complete") {
    return information.WaitForText(row, text, runMark);
  }
  void StopAll() {
    const int before = static_cast<int>(stopsFinished);
    ASSERT_TRUE(manager->Stop());
    ASSERT_TRUE(window.WaitForStopsFinished(before + 1));
    ++stopsFinished;
  }
  std::string OnPhone(int port, const std::string& name) const {
    const MtkPartitionSpec& p = firmware.Spec(name);
    return root.UnitBytes(port, p.region, p.start, p.size);
  }
  // Unplugs phone COM<port> and plugs it in again (a run's reboot sent it away).
  void Replug(int port) {
    const std::string name = "ttyACM" + std::to_string(port);
    sysfs.Unplug(name);
    DeviceRecord removed;
    removed.kind = DEVICE_KIND_PORT;
    removed.portName = name;
    removed.locationInformation = "1-" + std::to_string(port);
    manager->RemoveDevice(removed);
    sysfs.AddUsbTty({"1-" + std::to_string(port), "0e8d", "2000", "cdc_acm"}, name);
    root.Replug(port);
  }
  // Unplugs phone COM<port> and plugs it in again in the same socket, and no poll tells the
  // manager: the row keeps its port, whose node is now another.
  void ReplugUnseen(int port) {
    const std::string name = "ttyACM" + std::to_string(port);
    sysfs.Unplug(name);
    sysfs.AddUsbTty({"1-" + std::to_string(port), "0e8d", "2000", "cdc_acm"}, name);
  }
  // How many times the library connected to phone COM<port>.
  long Connects(int port) const {
    const std::vector<std::string> calls = root.Calls(port);
    return std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("connect_device") && call.find("-> 0 ") != std::string::npos;
    });
  }
  // The row's only phone, plugged at COM<port> and connected once, flashes: the run opens a
  // session anew rather than use the one whose node went away.
  void ExpectAFlashOnASessionOpenedAnew(int port) {
    GlobalConfig.mTaskType = TASK_TYPE_FLASH;
    RunAll(1);
    EXPECT_TRUE(Ends(0)) << ::testing::PrintToString(information.Texts(0));
    EXPECT_EQ(Connects(port), 2);
    StopAll();
  }
  // The commands phone COM<port> was sent, each once, in the order they first came.
  std::vector<std::string> Commands(int port) const {
    std::vector<std::string> commands;
    for (const std::string& call : root.Calls(port)) {
      if (!call.starts_with("execute_command ")) continue;
      const std::string command = call.substr(16, call.find(' ', 16) - 16);
      if (std::find(commands.begin(), commands.end(), command) == commands.end()) commands.push_back(command);
    }
    return commands;
  }
  bool Received(int port, const std::string& command) const {
    const std::vector<std::string> documents = root.Documents(port);
    return std::any_of(documents.begin(), documents.end(), [&](const std::string& d) {
      return d.find("<command>" + command + "</command>") != std::string::npos;
    });
  }
  // The phone's last library call closed its session.
  void ExpectSessionClosed(int port) const {
    const std::vector<std::string> calls = root.Calls(port);
    ASSERT_FALSE(calls.empty()) << port;
    EXPECT_TRUE(calls.back().starts_with("destroy_session -> 0")) << port << ": " << ::testing::PrintToString(calls);
  }
  // Every library call for the phone came from one thread, not this test's.
  long CallingThread(int port) const {
    std::set<std::string> threads;
    for (const std::string& call : root.Calls(port)) threads.insert(call.substr(call.rfind("tid=") + 4));
    EXPECT_EQ(threads.size(), 1u) << "phone " << port;
    const long tid = threads.empty() ? 0 : std::stol(*threads.begin());
    EXPECT_NE(tid, static_cast<long>(syscall(SYS_gettid)));
    return tid;
  }

  MtkSessionEnvironment env;
  StandInRoot root;
  FakeSysfs sysfs;
  MtkFirmware firmware;
  ConfigTaskSession session;
  RowModel list;
  // Declared before the manager, so that no worker reports to it once it is gone.
  InformationLog information{list};
  RecordingPrompter prompter;
  RecordingWindow window;
  FlashToolLibrary interceptedLibrary = StandInLibrary();  // outlives the manager's engines
  std::unique_ptr<DeviceManager> manager;
  int stopsFinished = 0;
  int64_t runMark = 0;  // the information log's mark at the last Start
};

TEST_F(DeviceManagerMtkTest, EveryTaskCompletesOnSeveralPhonesEachOnItsOwnWorker) {
  Load(SmallMtkFirmware());
  const std::vector<int> ports = {3, 4, 5, 6};
  for (int port : ports) Plug(port);
  for (int port : ports) root.WriteUnit(port, 2, firmware.Spec("zv_reserve1").start, StatusRecord(1, 2));
  MakeManager();
  const int32_t tasks[] = {TASK_TYPE_FLASH, TASK_TYPE_READBACK, TASK_TYPE_READBACK_LOGS, TASK_TYPE_CHECK_STATUS,
                           TASK_TYPE_UPDATE_BATTERY_INFO};
  env.description->Partitions[2].ReadBackSelected = true;
  for (int32_t task : tasks) {
    SCOPED_TRACE(task);
    GlobalConfig.mTaskType = task;
    RunAll(int(ports.size()));
    for (int32_t row = 0; row < int32_t(ports.size()); ++row) {
      EXPECT_TRUE(Ends(row)) << ::testing::PrintToString(information.Texts(row));
      EXPECT_EQ(list.Row(row).progress.position, list.Row(row).progress.range);
    }
    StopAll();
    for (int port : ports) Replug(port);
    Arrive();
  }
  std::set<long> threads;
  for (int port : ports) {
    EXPECT_EQ(OnPhone(port, "boot_a"), ExpectedRange(firmware.files["boot.img"], 0x20000));
    EXPECT_EQ(OnPhone(port, "preloader_a"), StandInPreloaderArea(firmware.files["preloader.bin"], 0x10000));
    EXPECT_EQ(OnPhone(port, "userdata"), ExpectedRange(SmallSparseUserdataExpanded(), 0x10000));
    EXPECT_EQ(OnPhone(port, "binfo").substr(0, 24), "ZORVANE_MODIFY2024-03-15");
    const std::string part = "ttyACM" + std::to_string(port) + "_zv6789";
    EXPECT_EQ(FileText(env.dir.Path() / "ReadBackFiles" / ("ReadBack_" + part + "_boot_a_boot.img")), OnPhone(port, "boot_a"));
    EXPECT_TRUE(fs::exists(env.dir.Path() / "ReadBackFiles" / (part + "_DeviceStatus.txt")));
    threads.insert(CallingThread(port));
  }
  EXPECT_EQ(threads.size(), ports.size());
  EXPECT_EQ(prompter.StatusTitles().size(), ports.size());
}

TEST_F(DeviceManagerMtkTest, FlashesFromAPackage) {
  Load(SmallMtkFirmware(), true);
  for (int port : {3, 4}) Plug(port);
  MakeManager();
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  RunAll(2);
  for (int32_t row = 0; row < 2; ++row) {
    EXPECT_TRUE(Ends(row)) << ::testing::PrintToString(information.Texts(row));
    EXPECT_EQ(OnPhone(3 + row, "boot_a"), ExpectedRange(firmware.files["boot.img"], 0x20000));
    EXPECT_EQ(OnPhone(3 + row, "userdata"), ExpectedRange(SmallSparseUserdataExpanded(), 0x10000));
  }
  StopAll();
}

// "seq first last" as the command line prints it.
std::string Seq(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += std::to_string(i) + "\n";
  return text;
}

// A package built by the openssl, xz and img2simg command lines alone
// (tests/fixtures/package/make_fixture.sh with the profile "mediatek").
TEST_F(DeviceManagerMtkTest, FlashesFromAnIndependentlyBuiltPackage) {
  MtkFirmware layout;
  layout.partitions = {{"preloader_a", "preloader.bin", 0, 0x0, 0x10000},
                       {"misc", "NONE", 2, 0x0, 0x2000},
                       {"boot_a", "boot.img", 2, 0x8000, 0x20000},
                       {"userdata", "userdata.img", 2, 0x30000, 0x10000}};
  firmware = layout;
  const char* source = std::getenv("FT_SOURCE_DIR");
  ASSERT_TRUE(env.LoadPackage(std::string(source ? source : ".") + "/tests/fixtures/package/fixture_mtk.zvpi"));
  for (int port : {3, 4}) Plug(port);
  MakeManager();
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  RunAll(2);
  std::string userdata = Seq(1, 1500) + std::string(12288, '\0') + Seq(5000, 5400);
  userdata.resize(28672, '\0');
  for (int port : {3, 4}) {
    EXPECT_TRUE(Ends(port - 3)) << ::testing::PrintToString(information.Texts(port - 3));
    EXPECT_EQ(OnPhone(port, "preloader_a"), StandInPreloaderArea(Seq(1, 1500), 0x10000));
    EXPECT_EQ(OnPhone(port, "boot_a"), ExpectedRange(Seq(1, 20000), 0x20000));
    EXPECT_EQ(OnPhone(port, "userdata"), ExpectedRange(userdata, 0x10000));
  }
  StopAll();
}

TEST_F(DeviceManagerMtkTest, AnExt4UserdataImageArrivesIntact) {
  const fs::path tree = env.dir.Path() / "tree";
  fs::create_directories(tree / "data");
  for (int i = 0; i < 20; ++i) {
    const std::string text = TestContent(4096 * (i + 1), uint32_t(i), i % 2 == 0);
    std::ofstream(tree / "data" / ("f" + std::to_string(i)), std::ios::binary).write(text.data(), std::streamsize(text.size()));
  }
  const fs::path raw = env.dir.Path() / "userdata.raw", sparse = env.dir.Path() / "userdata.img",
                 expanded = env.dir.Path() / "userdata.expanded";
  ASSERT_EQ(RunExternalTool({"mke2fs", "-q", "-F", "-t", "ext4", "-b", "4096", "-d", tree.string(), raw.string(), "8M"}), 0);
  ASSERT_EQ(RunExternalTool({"img2simg", raw.string(), sparse.string()}), 0);
  ASSERT_EQ(RunExternalTool({"simg2img", sparse.string(), expanded.string()}), 0);
  MtkFirmware fw = SmallMtkFirmware();
  fw.partitions.back().size = 8 << 20;
  fw.files["userdata.img"] = FileText(sparse);
  Load(fw);
  Plug(3);
  Plug(4);
  MakeManager();
  for (PartitionStruct& p : env.description->Partitions) p.FlashSelected = p.Name == "userdata";
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  RunAll(2);
  for (int port : {3, 4}) {
    EXPECT_TRUE(Ends(port - 3));
    const fs::path out = env.dir.Path() / ("read" + std::to_string(port));
    ASSERT_EQ(RunExternalTool({"dd", "if=" + root.UnitPath(port, 2).string(), "of=" + out.string(), "bs=4096",
                               "skip=" + std::to_string(firmware.Spec("userdata").start), "count=" + std::to_string(8 << 20),
                               "iflag=skip_bytes,count_bytes", "status=none"}), 0);
    EXPECT_EQ(RunExternalTool({"cmp", expanded.string(), out.string()}), 0);
    EXPECT_EQ(RunExternalTool({"e2fsck", "-fn", out.string()}), 0);
  }
  StopAll();
}

TEST_F(DeviceManagerMtkTest, ChangeBoardMovesBinfoFromPhoneAToPhoneB) {
  Load(SmallMtkFirmware());
  Plug(3);
  const std::string boardA = TestContent(0x1000, 77, false);
  root.WriteUnit(3, 2, firmware.Spec("binfo").start, boardA);
  MakeManager();
  GlobalConfig.mTaskType = TASK_TYPE_CHANGE_BOARD;
  RunAll(1);
  EXPECT_TRUE(Ends(0));
  // The stage moves on once the worker has counted the row's success, after its last text.
  EXPECT_TRUE(WaitUntil([] { return GlobalConfig.mTaskStage == TASK_STAGE_RESTORE; }));
  PartitionEncryptInfo record;
  ASSERT_TRUE(GlobalConfig.FindBackupInfo("binfo", 0, &record));
  const std::vector<uint8_t> file = ReadFileBytes(fs::path(GlobalConfig.mReadBackDir) / record.FileName);
  const fs::path payload = env.dir.Path() / "payload", plain = env.dir.Path() / "plain";
  WriteFileBytes(payload, std::vector<uint8_t>(file.begin() + 112, file.end()));
  ASSERT_EQ(RunExternalTool({"openssl", "enc", "-d", "-aes-256-cbc", "-K", HexOf({record.Key, record.Key + 32}), "-iv",
                             HexOf({record.Iv, record.Iv + 16}), "-in", payload.string(), "-out", plain.string()}), 0);
  EXPECT_EQ(FileText(plain), boardA);
  StopAll();

  sysfs.Unplug("ttyACM3");
  DeviceRecord removed;
  removed.kind = DEVICE_KIND_PORT;
  removed.portName = "ttyACM3";
  removed.locationInformation = "1-3";
  manager->RemoveDevice(removed);
  Plug(4);
  Arrive();
  RunAll(1);
  EXPECT_EQ(OnPhone(4, "binfo"), boardA);
  EXPECT_EQ(GlobalConfig.BackupCount(), 0u);
  EXPECT_FALSE(fs::exists(fs::path(GlobalConfig.mReadBackDir) / record.FileName));
  StopAll();
}

TEST_F(DeviceManagerMtkTest, StopMidFlashEndsEveryRowWithoutTaskComplete) {
  MtkFirmware fw = SmallMtkFirmware();
  fw.files["boot.img"] = TestContent(0x20000, 3, false);
  Load(fw);
  for (int port : {3, 4}) Plug(port, {"throttle_bytes_per_second=400000", "progress_step=16384"});
  MakeManager();
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  env.PublishSelections();
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(information.WaitForText(0, "boot_a"));
  StopAll();
  for (int32_t row = 0; row < 2; ++row) {
    const std::vector<std::string> texts = information.Texts(row);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Task Complete"), 0) << ::testing::PrintToString(texts);
    EXPECT_EQ(manager->Worker(row)->State(), WORKER_IDLE);
  }
  EXPECT_EQ(window.Started().size(), window.Ended().size());
}

// A library call that never returns: Stop waits for it as long as it takes, and once the
// bound has passed the row and the log say which call the row waits in.
TEST_F(DeviceManagerMtkTest, AStopWaitingForAHungLibraryCallNamesTheCall) {
  GlobalTiming().stuckRunMs = 50;
  Load(SmallMtkFirmware());
  Plug(3, {"hang_command=CMD:WRITE-PARTITION"});
  Plug(4);
  MakeManager();
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  env.PublishSelections();
  GlobalLogCapture log;
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(information.WaitForText(1, "Task Complete")) << "the other row is not held";
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<std::string> documents = root.Documents(3);
    return std::any_of(documents.begin(), documents.end(),
                       [](const std::string& d) { return d.find("CMD:WRITE-PARTITION") != std::string::npos; });
  }));
  ASSERT_TRUE(manager->Stop());
  const std::string named = "Not responding: ExecuteCmdWritePartitionFromFile preloader_a";
  EXPECT_TRUE(information.WaitForText(0, named));
  EXPECT_EQ(manager->State(), RUN_STATE_STOPPING) << "Stop still waits";
  std::ofstream(root.Folder(3) / "release") << "";
  ASSERT_TRUE(window.WaitForStopsFinished(1));
  EXPECT_NE(log.StopAndRead().find("Row 1 (ttyACM3) has not stopped: " + named + "\n"), std::string::npos);
  const std::vector<std::string> texts = information.Texts(0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Task Complete"), 0) << ::testing::PrintToString(texts);
}

// The connect when a phone arrives hangs in the library, outside any run: closing asks every
// row's thread to end without waiting for that one, and names its row and the call.
TEST_F(DeviceManagerMtkTest, ClosingNamesARowWhoseConnectNeverReturns) {
  Load(SmallMtkFirmware());
  Plug(3, {"hang_connect=1"});
  Plug(4);
  // Whatever the test finds, the hung call returns before the manager is destroyed.
  struct ReleaseAtEnd {
    std::filesystem::path marker;
    ~ReleaseAtEnd() { std::ofstream(marker) << ""; }
  } release{root.Folder(3) / "release"};
  MakeManager();
  ASSERT_TRUE(WaitUntil([&] { return manager->Worker(0)->CurrentStep() == "DeviceInitialScanConnect"; }));
  ASSERT_TRUE(WaitUntil([&] { return list.Row(1).cells[COLUMN_STATUS] == kStatusConnected; }));
  GlobalLogCapture log;
  manager->BeginClose();
  ASSERT_TRUE(WaitUntil([&] { return manager->Worker(1)->ThreadEnded(); })) << "the other row ends";
  EXPECT_FALSE(manager->Closed());
  manager->NameRowsNotEnded("did not stop, the window closes without it");
  const std::string named = "Not responding: DeviceInitialScanConnect";
  EXPECT_TRUE(information.WaitForText(0, named));
  const std::string logged = log.StopAndRead();
  EXPECT_NE(logged.find("Row 1 (ttyACM3) did not stop, the window closes without it: " + named + "\n"),
            std::string::npos) << logged;
  EXPECT_EQ(logged.find("Row 2 "), std::string::npos) << "a row whose thread ended is not named";
  const std::vector<std::string> released = root.Calls(4);
  ASSERT_FALSE(released.empty());
  EXPECT_TRUE(released.back().starts_with("destroy_session")) << "the other row let its phone go";

  std::ofstream(release.marker) << "";
  EXPECT_TRUE(WaitUntil([&] { return manager->Closed(); }));
}

// A library call that throws partway through a run: the row fails with what was thrown, and
// the phone is let go and its session closed at once, not only when the phone leaves.
TEST_F(DeviceManagerMtkTest, ARunThatThrowsClosesItsSessionOnTheWayOut) {
  Load(SmallMtkFirmware());
  Plug(3, {"throw_command=CMD:WRITE-PARTITION"});
  MakeManager();
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  RunAll(1);
  EXPECT_TRUE(information.WaitForText(0, "Task Failed: std::bad_alloc")) << ::testing::PrintToString(information.Texts(0));
  const std::vector<std::string> calls = root.Calls(3);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_TRUE(calls[calls.size() - 2].starts_with("execute_command CMD:REBOOT")) << ::testing::PrintToString(calls);
  EXPECT_TRUE(calls.back().starts_with("destroy_session")) << ::testing::PrintToString(calls);
  EXPECT_EQ(root.Counts().openSessions, 0);
  StopAll();

  // The row knows its session is gone: the next Start connects anew, though no poll saw
  // the phone leave and come back.
  root.AddSetting(3, "throw_command=NONE");
  ReplugUnseen(3);
  root.Replug(3);
  RunAll(1);
  EXPECT_TRUE(information.WaitForText(0, "Task Complete")) << ::testing::PrintToString(information.Texts(0));
  StopAll();
}

// The library throws at one command of a task on each phone, the reboot that ends it
// included: every row fails with what was thrown, each session is closed at once, and
// closing ends as it should.
class DeviceManagerMtkTaskThrowTest : public DeviceManagerMtkTest, public testing::WithParamInterface<int32_t> {};

TEST_P(DeviceManagerMtkTaskThrowTest, AThrowAtAnyCommandClosesTheSession) {
  Load(SmallMtkFirmware());
  GlobalConfig.mTaskType = GetParam();
  env.description->Partitions[2].ReadBackSelected = true;
  const auto plug = [&](int port, const std::vector<std::string>& settings) {
    Plug(port, settings);
    root.WriteUnit(port, 2, firmware.Spec("zv_reserve1").start, StatusRecord(1, 2));
  };
  // The commands the task sends, as a phone without faults sees them.
  plug(2, {});
  MakeManager();
  RunAll(1);
  ASSERT_TRUE(Ends(0)) << ::testing::PrintToString(information.Texts(0));
  const std::vector<std::string> commands = Commands(2);
  ASSERT_GE(commands.size(), 6u) << ::testing::PrintToString(commands);
  ASSERT_EQ(commands.back(), "CMD:REBOOT");
  manager.reset();
  sysfs.Unplug("ttyACM2");
  GlobalConfig.mTaskStage = TASK_STAGE_BACKUP;  // a Change Board probe moved it on

  for (size_t i = 0; i < commands.size(); ++i) plug(3 + int(i), {"throw_command=" + commands[i]});
  MakeManager();
  RunAll(int(commands.size()));
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i]);
    EXPECT_TRUE(Ends(int32_t(i), "Task Failed: std::bad_alloc")) << ::testing::PrintToString(information.Texts(int32_t(i)));
    EXPECT_TRUE(Received(3 + int(i), commands[i]));
    ExpectSessionClosed(3 + int(i));
  }
  EXPECT_EQ(root.Counts().openSessions, 0);
  manager.reset();
}

INSTANTIATE_TEST_SUITE_P(EveryTask, DeviceManagerMtkTaskThrowTest,
                         testing::Values(TASK_TYPE_FLASH, TASK_TYPE_READBACK, TASK_TYPE_READBACK_LOGS,
                                         TASK_TYPE_CHECK_STATUS, TASK_TYPE_UPDATE_BATTERY_INFO, TASK_TYPE_CHANGE_BOARD));

// Sessions still open when the window closes, and a library that throws while they close:
// a connected phone whose reboot throws, one whose Check Status failed (its session is
// kept on purpose) and whose reboot throws, one whose session throws once as it is
// destroyed, one whose session throws something that is no std::exception, and one whose
// destroy the library refuses once. Each is closed all the same by its row's own thread
// before closing ends, and nothing calls the library after that: not the rows' destructors
// on this thread, which closing never bounds.
TEST_F(DeviceManagerMtkTest, ClosingClosesEverySessionOnItsRowsThreadWhateverTheLibraryThrows) {
  Load(SmallMtkFirmware());
  Plug(3, {"fail_command=CMD:READ-PARTITION", "throw_command=CMD:REBOOT"});
  MakeManager();
  GlobalConfig.mTaskType = TASK_TYPE_CHECK_STATUS;
  RunAll(1);
  ASSERT_EQ(root.Counts().openSessions, 1) << ::testing::PrintToString(information.Texts(0));
  StopAll();
  Plug(4, {"throw_command=CMD:REBOOT"});
  Plug(5, {"throw.destroy_session=1", "throw.destroy_session.once=1"});
  Plug(6, {"throw.destroy_session=foreign", "throw.destroy_session.once=1"});
  Plug(7, {"fail.destroy_session=9", "fail.destroy_session.once=1"});
  for (const DeviceRecord& rec : DeviceDetectorMtk(sysfs.Paths()).EnumPresentDevices()) {
    if (rec.portName != "ttyACM3") manager->AddDevice(rec);  // phone 3 keeps the session its run left
  }
  const std::vector<int> ports = {3, 4, 5, 6, 7};
  ASSERT_TRUE(WaitUntil([&] { return root.Counts().openSessions == int64_t(ports.size()); }));
  GlobalLogCapture log;
  manager->BeginClose();
  ASSERT_TRUE(WaitUntil([&] { return manager->Closed(); }));
  std::map<int, std::vector<std::string>> closed;
  for (int port : ports) closed[port] = root.Calls(port);
  EXPECT_EQ(root.Counts().openSessions, 0);
  manager.reset();
  for (int port : ports) {
    SCOPED_TRACE(port);
    EXPECT_EQ(root.Calls(port), closed[port]) << "called once closing had ended";
    ExpectSessionClosed(port);
    CallingThread(port);
    const std::vector<std::string> documents = root.Documents(port);
    EXPECT_EQ(std::count_if(documents.begin(), documents.end(),
                            [](const std::string& d) { return d.find("<action>IMMEDIATE</action>") != std::string::npos; }),
              1) << "one reboot as closing lets the phone go";
  }
  const std::string logged = log.StopAndRead();
  EXPECT_NE(logged.find("CloseSession() spfl(0x"), std::string::npos) << logged;
  EXPECT_NE(logged.find(", DisconnectDevice threw: std::bad_alloc\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find(", DestroySession threw: std::bad_alloc\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find(", DestroySession threw: unknown exception\n"), std::string::npos) << logged;
}

// A connect that the library throws out of, at any of its calls, leaves neither a session
// nor a start-up behind; when the phone arrives again, the row connects and runs.
class DeviceManagerMtkConnectThrowTest : public DeviceManagerMtkTest,
                                         public testing::WithParamInterface<std::string> {};

TEST_P(DeviceManagerMtkConnectThrowTest, AConnectThatThrowsLeavesNothingOpen) {
  Load(SmallMtkFirmware());
  const std::vector<std::string> once = {"throw." + GetParam() + "=1", "throw." + GetParam() + ".once=1"};
  const bool libraryCall = GetParam() == "startup" || GetParam() == "create_session";
  if (libraryCall) {
    for (const std::string& line : once) root.AddLibrarySetting(line);
  }
  Plug(3, libraryCall ? std::vector<std::string>{} : once);
  MakeManager();
  const fs::path fired = (libraryCall ? root.dir.Path() : root.Folder(3)) / "record" / ("fired-throw." + GetParam());
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(fired); }));
  // The row's thread handles the arrivals in order: once the second has connected, the
  // connect that threw is over.
  Replug(3);
  Arrive();
  ASSERT_TRUE(WaitUntil([&] { return manager->Worker(0)->IsConnected(); }));
  const StandInCounts counts = root.Counts();
  EXPECT_EQ(counts.openSessions, 1);
  EXPECT_EQ(counts.startups, counts.cleanups + 1);
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  RunAll(1);
  EXPECT_TRUE(Ends(0)) << ::testing::PrintToString(information.Texts(0));
  StopAll();
}

INSTANTIATE_TEST_SUITE_P(EveryCall, DeviceManagerMtkConnectThrowTest,
                         testing::Values("startup", "create_session", "scan_device", "connect_device"));

// The run connects anew (no poll saw the phone replugged) and the library throws out of
// that connect, after the old session was closed: the row fails with what was thrown, no
// session is left, and the row knows it: the next Start connects before it runs.
TEST_F(DeviceManagerMtkTest, ARunWhoseConnectThrowsLeavesNoSessionAndTheNextStartConnectsAnew) {
  Load(SmallMtkFirmware());
  Plug(3);
  MakeManager();
  ASSERT_TRUE(WaitUntil([&] { return Connects(3) == 1; }));
  root.AddSetting(3, "throw.connect_device=1");
  root.AddSetting(3, "throw.connect_device.once=1");
  ReplugUnseen(3);
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  RunAll(1);
  EXPECT_TRUE(Ends(0, "Task Failed: std::bad_alloc")) << ::testing::PrintToString(information.Texts(0));
  EXPECT_EQ(root.Counts().openSessions, 0);
  StopAll();
  RunAll(1);
  EXPECT_TRUE(Ends(0)) << ::testing::PrintToString(information.Texts(0));
  EXPECT_EQ(Connects(3), 2);
  StopAll();
}

// A flash whose reboot throws closes its session; the phone, plugged again, takes the
// next flash in full.
TEST_F(DeviceManagerMtkTest, AfterAFlashWhoseRebootThrewTheNextStartFlashesTheImages) {
  Load(SmallMtkFirmware());
  Plug(3, {"throw_command=CMD:REBOOT"});
  MakeManager();
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  RunAll(1);
  EXPECT_TRUE(Ends(0, "Task Failed: std::bad_alloc")) << ::testing::PrintToString(information.Texts(0));
  ExpectSessionClosed(3);
  EXPECT_EQ(root.Counts().openSessions, 0);
  StopAll();

  const MtkPartitionSpec& boot = firmware.Spec("boot_a");
  root.WriteUnit(3, boot.region, boot.start, std::string(boot.size, 'x'));
  root.AddSetting(3, "throw_command=NONE");
  Replug(3);
  Arrive();
  RunAll(1);
  EXPECT_TRUE(Ends(0)) << ::testing::PrintToString(information.Texts(0));
  EXPECT_TRUE(OnPhone(3, "boot_a") == ExpectedRange(firmware.files["boot.img"], 0x20000)) << "boot_a";
  StopAll();
}

TEST_F(DeviceManagerMtkTest, AnUnplugMidFlashShowsAnErrorRow) {
  Load(SmallMtkFirmware());
  Plug(3, {"throttle_bytes_per_second=200000", "progress_step=8192"});
  MakeManager();
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  env.PublishSelections();
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(information.WaitForText(0, "boot_a"));
  sysfs.Unplug("ttyACM3");
  ASSERT_TRUE(window.WaitForTasksEnded(1));
  EXPECT_TRUE(information.WaitForText(0, "boot_aError(Flash)")) << ::testing::PrintToString(information.Texts(0));
  EXPECT_EQ(list.Row(0).colourClass, ROW_COLOUR_FAILURE);
  StopAll();
}

// No poll saw the phone go: the row still holds the session it opened on the old port.
TEST_F(DeviceManagerMtkTest, APhoneReplugedBetweenTwoPollsRunsAtTheNextStart) {
  Load(SmallMtkFirmware());
  Plug(3);
  MakeManager();
  ASSERT_TRUE(WaitUntil([&] { return Connects(3) == 1; }));
  ReplugUnseen(3);
  ExpectAFlashOnASessionOpenedAnew(3);
}

// The phone went and came back just as the library had connected to it, before the row
// looked at its node: the session belongs to the node that went, not to the one there now.
TEST_F(DeviceManagerMtkTest, APhoneReplugedAsItsConnectReturnsRunsAtTheNextStart) {
  Load(SmallMtkFirmware());
  Plug(3);
  interceptedLibrary.flashtool_connect_device = &ConnectThenStep;
  afterNextConnect = [this] { ReplugUnseen(3); };
  MakeManager(interceptedLibrary);
  ASSERT_TRUE(WaitUntil([&] { return manager->Worker(0)->IsConnected(); }));
  ExpectAFlashOnASessionOpenedAnew(3);
}

// Closing lets a connected phone go as the end of a run does: the phone is sent to reboot
// before its session is closed, not left waiting in download mode.
TEST_F(DeviceManagerMtkTest, ClosingRebootsAConnectedPhoneThenClosesItsSession) {
  Load(SmallMtkFirmware());
  Plug(3);
  MakeManager();
  ASSERT_TRUE(WaitUntil([&] { return manager->Worker(0)->IsConnected(); }));
  manager.reset();
  const std::vector<std::string> calls = root.Calls(3);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].rfind("execute_command CMD:REBOOT", 0), 0u) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls.back().rfind("destroy_session -> 0", 0), 0u) << ::testing::PrintToString(calls);
  const std::vector<std::string> documents = root.Documents(3);
  ASSERT_FALSE(documents.empty());
  EXPECT_NE(documents.back().find("<action>IMMEDIATE</action>"), std::string::npos);
}

TEST_F(DeviceManagerMtkTest, ARowWhosePhoneCannotConnectIsReleasedAtStop) {
  Load(SmallMtkFirmware());
  sysfs.AddUsbTty({"1-9", "0e8d", "2000", "cdc_acm"}, "ttyACM9");  // no stand-in phone behind it
  MakeManager();
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  env.PublishSelections();
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(WaitUntil([&] { return manager->Worker(0)->State() == WORKER_QUEUED; }));
  StopAll();
  const std::vector<std::string> texts = information.Texts(0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Task Stop"), 1) << ::testing::PrintToString(texts);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Waiting for Connect"), 0);
}

// A vendor folder that lacks an image is no package that failed to open: the row says what
// failed and the log names the missing file.
TEST_F(DeviceManagerMtkTest, ARowWhoseSlotCouldNotBePreparedShowsAnError) {
  Load(SmallMtkFirmware());
  const fs::path missing = env.dir.Path() / "fw" / "boot.img";
  fs::remove(missing);
  Plug(3);
  MakeManager();
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  GlobalLogCapture log;
  RunAll(1);
  EXPECT_EQ(list.Row(0).colourClass, ROW_COLOUR_FAILURE) << ::testing::PrintToString(information.Texts(0));
  EXPECT_TRUE(Ends(0, "Open Image File Failed")) << ::testing::PrintToString(information.Texts(0));
  EXPECT_TRUE(root.Calls(3).empty()) << "no session for an unprepared slot";
  StopAll();
  EXPECT_NE(log.StopAndRead().find("[RunTask] ttyACM3: Open Image File Failed: no image file " + missing.string() + "\n"),
            std::string::npos);
}

}  // namespace
