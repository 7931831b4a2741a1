// The MediaTek session against stand-in phones: preparing a slot from a vendor folder or a
// package, the device steps with their log lines, and every library failure leaving no
// session or start-up behind.
#include "mediatek/class_spfl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <regex>
#include <type_traits>

#include "config/config_provider.h"
#include "mediatek/da_xml_command.h"
#include "mediatek/flashtool_library.h"
#include <flashtool.h>
#include "package/scatter_config.h"
#include "support/global_log_capture.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/session_config.h"

namespace {

static_assert(!std::is_copy_constructible_v<ClassSPFL> && !std::is_move_constructible_v<ClassSPFL>,
              "the flash-mode text points into the object");

// "<op>() spfl(0x<address>)<rest>" as the session logs it.
std::string Line(const ClassSPFL& spfl, const std::string& op, const std::string& rest) {
  // 16 upper-case hex digits, zero-padded, plus the terminator fit in 32 bytes; an object at
  // 0x7F00001234 prints as 0000007F00001234, so Line(s, "Op", ", x") gives "Op()
  // spfl(0x0000007F00001234), x".
  char address[32];
  std::snprintf(address, sizeof address, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(&spfl));
  return op + "() spfl(0x" + address + ")" + rest;
}

class SpflSession : public ::testing::Test {
 protected:
  void SetUp() override {
    firmware = SmallMtkFirmware();
    firmware.WriteVendorFolder(env.dir.Path() / "fw");
    // A fatal failure here makes gtest skip the test body, so no test runs against an unloaded
    // description.
    ASSERT_TRUE(env.LoadVendorFolder(env.dir.Path() / "fw"));
    root.AddPhone(3, firmware.PartitionXml());
  }
  void TearDown() override {
    // The slot goes first because its destructor reboots the phone and closes its session;
    // checking the library before that would find the session still open.
    spfl.reset();
    ExpectLibraryReleased(root);
  }
  // A slot prepared for phone COM<port>.
  std::unique_ptr<ClassSPFL> Prepared(int32_t port) {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
    // returning void; a failed Init is reported and the slot is still returned.
    auto s = std::make_unique<ClassSPFL>();
    EXPECT_EQ(s->Init(env.description.get(), nullptr, 0, env.Plan(), SessionShared()), 0);
    // The empty name leaves the port name unset; OddRepliesAreReadWithinTheirBuffer passes one to
    // see it in FileNamePart.
    s->UsePort(port, "");
    return s;
  }
  ClassSPFL& Ready(int32_t port = 3) {
    // Storing the slot in `spfl` lets TearDown destroy it; a second Ready replaces, and so
    // destroys, the previous slot, as each round of ConnectsReadsTheDeviceAndClosesWithItsLogLines
    // does.
    spfl = Prepared(port);
    return *spfl;
  }
  // The calls of phone COM<port> from the `from`-th on.
  std::vector<std::string> CallsFrom(int port, size_t from) const {
    std::vector<std::string> calls = root.Calls(port);
    // Clamping keeps erase in range: with 5 calls, from 3 leaves the last 2 and from 9 leaves
    // none.
    calls.erase(calls.begin(), calls.begin() + std::min(from, calls.size()));
    return calls;
  }
  // Closes, in the test's place, a session a row gave up (its destroy has thrown as often
  // as it was set to), and its start-up.
  void ReleaseGivenUp(int32_t handle) const {
    EXPECT_EQ(StandInLibrary().flashtool_destroy_session(handle), 0);
    EXPECT_EQ(StandInLibrary().flashtool_cleanup(), 0);
  }

  MtkSessionEnvironment env;
  StandInRoot root;
  MtkFirmware firmware;
  std::unique_ptr<ClassSPFL> spfl;
};

TEST_F(SpflSession, PreparesFromAVendorFolder) {
  ClassSPFL& s = Ready();
  EXPECT_EQ(s.ReadBackFolder(), env.dir.Slashed() + "ReadBackFiles/");
  EXPECT_TRUE(std::filesystem::is_directory(s.ReadBackFolder()));
  // One size per partition entry, read from the files in the vendor folder.
  EXPECT_EQ(s.ImageSizes(), (std::vector<uint64_t>{0x3000, 0, 0x12345, 0, 0, 0, SmallSparseUserdata().size()}));
  EXPECT_EQ(s.DownloadAgent(), StandInDa(0x20001));
  EXPECT_NE(s.FlashModeXml().find("<dagent>" + MemBufferUri(s.DownloadAgent().data(), s.DownloadAgent().size()) + "</dagent>"),
            std::string::npos);
  EXPECT_NE(s.FlashModeXml().find("<project>zv6789</project>"), std::string::npos);
  // The total before entry i counts the entries before it, not entry i itself.
  EXPECT_EQ(s.GetTaskTotalBytes(0, 1), 0x3000u);
  EXPECT_EQ(s.GetTaskTotalBytes(0, 2), 0x3000u);
  EXPECT_EQ(s.GetTaskTotalBytes(0, 3), 0x3000u + 0x12345u);
  EXPECT_EQ(s.GetTaskTotalBytes(0, 6), 0x3000u + 0x12345u);
  // Entry 2 is deselected in the description, but the slot only sees it after a new Init with a
  // fresh plan.
  env.description->Partitions[2].FlashSelected = false;
  // Selections reach a row only through a plan: here a new one.
  ASSERT_EQ(s.Init(env.description.get(), nullptr, 0, env.Plan(), SessionShared()), 0);
  // With entry 2 deselected, an end past every entry sums 0x3000 plus the userdata size, without
  // 0x12345; an end of 0 sums nothing.
  EXPECT_EQ(s.GetTaskTotalBytes(0, 0x7FFFFFFF), 0x3000u + SmallSparseUserdata().size());
  EXPECT_EQ(s.GetTaskTotalBytes(0, 0), 0u);
}

TEST_F(SpflSession, PreparesFromAPackage) {
  ASSERT_TRUE(env.LoadPackage(firmware.WritePackage(env.dir.Path())));
  ClassSPFL& s = Ready();
  EXPECT_EQ(s.ImageSizes(), (std::vector<uint64_t>{0x3000, 0, 0x12345, 0, 0, 0, SmallSparseUserdata().size()}));
  EXPECT_NE(s.FlashModeXml().find(MemBufferUri(s.DownloadAgent().data(), s.DownloadAgent().size())), std::string::npos);
  EXPECT_FALSE(s.HoldsPackage());  // opened by the run that needs it
  EXPECT_EQ(s.PackageReader().SourceFileName, GlobalConfig.mPackageFilePath);
}

TEST_F(SpflSession, AFailedInitIsRemembered) {
  // With boot.img gone the loose-file sizes cannot be read, and the log names the missing file.
  std::filesystem::remove(env.dir.Path() / "fw" / "boot.img");
  GlobalLogCapture log;
  ClassSPFL s;
  EXPECT_EQ(s.Init(env.description.get(), nullptr, 0, env.Plan(), SessionShared()), kSpflFail);
  EXPECT_EQ(s.InitResult(), kSpflFail);
  // Even with a null description the second Init returns the remembered kSpflFail.
  EXPECT_EQ(s.Init(nullptr, nullptr, 0, env.Plan(), SessionShared()), kSpflFail);
  ExpectLinesInOrder(log.StopAndRead(), {Line(s, "UpdateLooseFileSizes", ",   error(boot.img)\n")});
}

TEST_F(SpflSession, ConnectsReadsTheDeviceAndClosesWithItsLogLines) {
  for (int32_t port : {3, -1}) {
    SCOPED_TRACE(port);
    // Each round starts from phone 3 freshly plugged, after the previous round disconnected it.
    root.Replug(3);
    GlobalLogCapture log;
    ClassSPFL& s = Ready(port);
    ASSERT_EQ(s.DeviceInitialScanConnect(), 0);
    EXPECT_NE(s.Session(), 0);
    ASSERT_EQ(s.EnterFlashMode(), 0);
    ASSERT_EQ(s.ReadSysProperty(), 0);
    ASSERT_EQ(s.ReadHwInfo(), 0);
    ASSERT_EQ(s.ReadEmmcControl(), 0);
    ASSERT_EQ(s.ReadPartitionTable(), 0);
    EXPECT_EQ(s.ProductId(), "zv6789");
    ASSERT_EQ(s.DevicePartitions().size(), 7u);
    EXPECT_EQ(s.DevicePartitions()[2].name, "boot_a");
    EXPECT_EQ(s.DevicePartitions()[2].start, 0x8000u);
    EXPECT_EQ(s.DevicePartitions()[2].size, 0x20000u);
    ASSERT_EQ(s.DisconnectDevice(false), 0);
    ASSERT_EQ(s.DestroySession(), 0);
    EXPECT_EQ(s.Session(), 0);
    // A slot without a session returns 0 and sends the library nothing.
    EXPECT_EQ(s.DestroySession(), 0) << "no session: no call";
    const std::string text = log.StopAndRead();
    ExpectLinesInOrder(text, {
        Line(s, "DeviceInitialScanConnect", ", succeed\n"),
        Line(s, "DeviceInitialScanConnect", ", succeed\n"),
        Line(s, "DeviceInitialScanConnect", ", flashtool_scan_device(1 seconds, port(" + std::to_string(port) + "))\n"),
        Line(s, "DeviceInitialScanConnect", ", flashtool_scan_device succeed\n"),
        Line(s, "DeviceInitialScanConnect", ", succeed\n"),
        Line(s, "EnterFlashMode", ", \n"),
        Line(s, "ReadSysProperty", ", \n"), Line(s, "ReadSysProperty", ",  done\n"),
        Line(s, "ReadHwInfo", ", \n"), Line(s, "ReadHwInfo", ",  done\n"),
        Line(s, "ReadEmmcControl", ", \n"), Line(s, "ReadEmmcControl", ",  done\n"),
        Line(s, "ReadPartitionTable", ", \n"), Line(s, "ReadPartitionTable", ",done\n"),
        Line(s, "DisconnectDevice", ", \n"), Line(s, "DisconnectDevice", ", done\n"),
        Line(s, "DestroySession", " done \n"),
    });
    // Each line carries a LINE_<number> tag before the operation's name; only its shape is
    // checked, not the number.
    EXPECT_TRUE(std::regex_search(text, std::regex("LINE_[0-9]+ ReadHwInfo\\(\\) spfl")));
  }
  // Phone 3's calls cover both rounds; indexes 2 and 7 are the first round's flash-mode entry and
  // disconnecting reboot, and at least 9 calls must exist before they are read.
  const std::vector<std::string> calls = root.Calls(3);
  ASSERT_GE(calls.size(), 9u);
  EXPECT_NE(calls[2].find("enter_mode FLASH-MODE-DA -> 0"), std::string::npos);
  EXPECT_NE(calls[7].find("reboot DISCONNECT"), std::string::npos);
}

TEST_F(SpflSession, LibraryFailuresPassTheirCodeAndLeaveNothingOpen) {
  struct Case {
    const char* why;
    std::string phoneSetting;
    std::string librarySetting;
    int32_t code;
    std::string op;
    std::string line;
  };
  const Case cases[] = {
      {"startup", "", "fail.startup=101", 101, "DeviceInitialScanConnect", ", error(101): injected failure of startup \n"},
      {"create", "", "fail.create_session=1", kSpflFail, "DeviceInitialScanConnect", ", error(0) \n"},
      {"scan", "fail.scan_device=103", "", 103, "DeviceInitialScanConnect", ", error(103): injected failure of scan_device \n"},
      {"connect", "fail.connect_device=104", "", 104, "DeviceInitialScanConnect",
       ", error(104): injected failure of connect_device \n"},
      {"unterminated scan reply", "scan_unterminated=1", "", FLASHTOOL_E_NO_DEVICE, "DeviceInitialScanConnect",
       ", error(" + std::to_string(FLASHTOOL_E_NO_DEVICE) + "): no device at COM://COM3XXX"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    // Phone 3 is added again with this case's setting, and library.conf is removed so that the
    // previous case's library setting does not carry over.
    root.AddPhone(3, firmware.PartitionXml(), {.settings = {k.phoneSetting}});
    std::filesystem::remove(root.dir.Path() / "library.conf");
    if (!k.librarySetting.empty()) root.AddLibrarySetting(k.librarySetting);
    GlobalLogCapture log;
    ClassSPFL& s = Ready();
    EXPECT_EQ(s.DeviceInitialScanConnect(), k.code);
    EXPECT_EQ(s.Session(), 0);
    ExpectLinesInOrder(log.StopAndRead(), {Line(s, k.op, k.line)});
    // The library is checked released after each failure, not only once in TearDown.
    ExpectLibraryReleased(root);
  }
}

TEST_F(SpflSession, NoPhoneFailsTheScanAfterItsTimeOut) {
  // No phone sits on COM7, so the scan waits its time-out and the connect leaves no session.
  ClassSPFL& s = Ready(7);
  EXPECT_EQ(s.DeviceInitialScanConnect(), FLASHTOOL_E_NO_DEVICE);
  EXPECT_EQ(s.Session(), 0);
}

TEST_F(SpflSession, RefusedFlashModeLogsTheAgentAndTheText) {
  root.AddPhone(3, firmware.PartitionXml(), {.settings = {"da_sha256=00"}});
  GlobalLogCapture log;
  ClassSPFL& s = Ready();
  ASSERT_EQ(s.DeviceInitialScanConnect(), 0);
  EXPECT_EQ(s.EnterFlashMode(), FLASHTOOL_E_DA);
  char agent[64];
  // 64 bytes hold the code, the agent's address as 16 hex digits and its size in hex; the second
  // line names the agent buffer the document refers to.
  std::snprintf(agent, sizeof agent, ", error(%d): MDaBrBin(0x%016" PRIXPTR ", 0x%zx) \n", FLASHTOOL_E_DA,
                reinterpret_cast<uintptr_t>(s.DownloadAgent().data()), s.DownloadAgent().size());
  ExpectLinesInOrder(log.StopAndRead(), {
      Line(s, "EnterFlashMode", ", error(" + std::to_string(FLASHTOOL_E_DA) + "): download agent refused \n"),
      Line(s, "EnterFlashMode", agent),
      Line(s, "EnterFlashMode", ", error(" + std::to_string(FLASHTOOL_E_DA) + "): \n" + s.FlashModeXml() + " \n"),
  });
  // Closing still succeeds after flash mode was refused.
  EXPECT_EQ(s.DestroySession(), 0);
}

TEST_F(SpflSession, OddRepliesAreReadWithinTheirBuffer) {
  struct Case {
    const char* setting;
    int32_t hwInfo;       // ReadHwInfo's result
    std::string product;  // product id afterwards
    int32_t table;        // ReadPartitionTable's result
  };
  const Case cases[] = {
      {"hw_info_reply=empty", kSpflFail, "", 0},
      {"hw_info_reply=no_da_hw_info", kSpflFail, "", 0},
      {"hw_info_reply=no_zero", 0, "zv6789", 0},
      {"hw_info_reply=dotdot", 0, "../x", 0},
      {"partition_table_reply=missing_fields", 0, "zv6789", kSpflFail},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.setting);
    root.AddPhone(3, firmware.PartitionXml(), {.settings = {k.setting}});
    ClassSPFL& s = Ready();
    // The port name "ttyACM3" must begin FileNamePart, whatever product id the reply gave.
    s.UsePort(3, "ttyACM3");
    ASSERT_EQ(s.DeviceInitialScanConnect(), 0);
    ASSERT_EQ(s.EnterFlashMode(), 0);
    EXPECT_EQ(s.ReadHwInfo(), k.hwInfo);
    EXPECT_EQ(s.ProductId(), k.product);
    EXPECT_EQ(s.ReadPartitionTable(), k.table);
    // Even with a product id of "../x", FileNamePart holds no '/', so it stays one file name
    // inside the read-back folder.
    EXPECT_EQ(s.FileNamePart().find('/'), std::string::npos);
    EXPECT_EQ(s.FileNamePart().rfind("ttyACM3_", 0), 0u);
    EXPECT_EQ(s.DisconnectDevice(true), 0);
    EXPECT_EQ(s.DestroySession(), 0);
  }
}

TEST_F(SpflSession, AFailedDestroyKeepsTheSessionForTheNextTry) {
  root.AddPhone(3, firmware.PartitionXml(), {.settings = {"fail.destroy_session=9", "fail.destroy_session.once=1"}});
  ClassSPFL& s = Ready();
  ASSERT_EQ(s.DeviceInitialScanConnect(), 0);
  const int32_t handle = s.Session();
  // A failed destroy passes the library's code 9 and keeps the handle, so the next call can try
  // again and succeed.
  EXPECT_EQ(s.DestroySession(), 9);
  EXPECT_EQ(s.Session(), handle);
  EXPECT_EQ(s.DestroySession(), 0);
}

// The row's session ends with the row, and the library throws as it is destroyed: once (the
// second try closes it), at each try the row makes, or with something that is no
// std::exception. The destroy is tried twice at most; a session still open then is given
// up with a log line, its start-up left as it is, since another row's session still needs
// the library started.
TEST_F(SpflSession, ADestroyThatThrowsAtTheEndIsTriedOnceMoreThenGivenUp) {
  struct Case {
    std::vector<std::string> settings;
    const char* thrown;
    bool givenUp;
  };
  const Case cases[] = {
      {{"throw.destroy_session=1", "throw.destroy_session.once=1"}, "std::bad_alloc", false},
      {{"throw.destroy_session=1", "throw.destroy_session.times=2"}, "std::bad_alloc", true},
      {{"throw.destroy_session=foreign", "throw.destroy_session.times=2"}, "unknown exception", true},
  };
  // Phone 3's session stays open across all cases, so the library's start-up is still in use while
  // each case's session is given up.
  ASSERT_EQ(Ready(3).DeviceInitialScanConnect(), 0);  // the other row's
  // Ports 4, 5 and 6 give each case its own phone.
  int port = 4;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.settings.back());
    root.AddPhone(port, firmware.PartitionXml(), {.settings = k.settings});
    std::unique_ptr<ClassSPFL> s = Prepared(port);
    ASSERT_EQ(s->DeviceInitialScanConnect(), 0);
    const int32_t handle = s->Session();
    const std::string givenUp = Line(*s, "CloseSession", ", error: session " + std::to_string(handle) +
                                                             " given up, the library did not destroy it\n");
    const size_t before = root.Calls(port).size();
    GlobalLogCapture log;
    // The slot's destructor sends the reboot and then tries the destroy at most twice.
    s.reset();
    const std::vector<std::string> calls = CallsFrom(port, before);
    ASSERT_EQ(calls.size(), 3u) << ::testing::PrintToString(calls);
    EXPECT_TRUE(calls[0].starts_with("execute_command CMD:REBOOT")) << calls[0];
    EXPECT_TRUE(calls[1].starts_with("destroy_session -> threw")) << calls[1];
    // With the once setting the second try closes the session; with times=2 both tries throw and
    // the session is given up.
    EXPECT_TRUE(calls[2].starts_with(k.givenUp ? "destroy_session -> threw" : "destroy_session -> 0")) << calls[2];
    const StandInCounts counts = root.Counts();
    // Every open session, given up or not, still holds its start-up: no cleanup is called for it.
    EXPECT_EQ(counts.startups - counts.cleanups, counts.openSessions) << "every open session keeps its start-up";
    const std::string logged = log.StopAndRead();
    EXPECT_NE(logged.find(std::string(", DestroySession threw: ") + k.thrown + "\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(givenUp) != std::string::npos, k.givenUp) << logged;
    // Given-up sessions are closed here so that the next case and TearDown find only the sessions
    // the test expects.
    if (k.givenUp) ReleaseGivenUp(handle);
    ++port;
  }
}

// A connect closes the session it replaces first, sending the phone nothing, and a destroy
// that throws there once is tried again: the connect goes on.
TEST_F(SpflSession, AConnectClosesTheSessionItReplacesWhateverTheLibraryThrows) {
  root.AddPhone(3, firmware.PartitionXml(), {.settings = {"throw.destroy_session=1", "throw.destroy_session.once=1"}});
  ClassSPFL& s = Ready(3);
  ASSERT_EQ(s.DeviceInitialScanConnect(), 0);
  const size_t connected = root.Calls(3).size();
  EXPECT_EQ(s.DeviceInitialScanConnect(), 0);
  const std::vector<std::string> calls = CallsFrom(3, connected);
  // After the two destroys the third call is not checked; the connect to COM3 must follow and
  // succeed.
  ASSERT_EQ(calls.size(), 4u) << ::testing::PrintToString(calls);
  EXPECT_TRUE(calls[0].starts_with("destroy_session -> threw")) << calls[0];
  EXPECT_TRUE(calls[1].starts_with("destroy_session -> 0")) << calls[1];
  EXPECT_TRUE(calls[3].starts_with("connect_device COM://COM3 -> 0")) << calls[3];
}

// A session given up as its phone leaves is forgotten: neither the next phone's connect nor
// the row's end calls the library on it again.
TEST_F(SpflSession, ASessionGivenUpIsNeverCalledAgain) {
  root.AddPhone(3, firmware.PartitionXml(), {.settings = {"throw.destroy_session=1", "throw.destroy_session.times=2"}});
  root.AddPhone(4, firmware.PartitionXml());
  ClassSPFL& s = Ready(3);
  ASSERT_EQ(s.DeviceInitialScanConnect(), 0);
  const int32_t handle = s.Session();
  // Both destroys throw, so the session is given up and the slot forgets its handle.
  s.CloseSession(PhoneRelease::kNone, CloseEnd::kKeepRefused);
  EXPECT_EQ(s.Session(), 0);
  const size_t givenUp = root.Calls(3).size();
  s.UsePort(4, "");
  EXPECT_EQ(s.DeviceInitialScanConnect(), 0);
  spfl.reset();
  // Nothing more reached phone 3 after it was given up: neither phone 4's connect nor the slot's
  // end.
  EXPECT_EQ(CallsFrom(3, givenUp), std::vector<std::string>{});
  EXPECT_TRUE(root.Calls(4).back().starts_with("destroy_session -> 0")) << "the next phone's session closes";
  ReleaseGivenUp(handle);
}

TEST_F(SpflSession, TheDestructorRebootsAndClosesAnOpenSession) {
  ClassSPFL& s = Ready();
  ASSERT_EQ(s.DeviceInitialScanConnect(), 0);
  ASSERT_EQ(s.EnterFlashMode(), 0);
  spfl.reset();
  const std::vector<std::string> calls = root.Calls(3);
  // The reboot is third from last and the destroy last; the call between them is not checked.
  EXPECT_NE(calls[calls.size() - 3].find("reboot IMMEDIATE"), std::string::npos);
  EXPECT_NE(calls.back().find("destroy_session -> 0"), std::string::npos);
}

}  // namespace
