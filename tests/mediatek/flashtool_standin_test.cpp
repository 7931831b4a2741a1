// The stand-in vendor library as a phone: the call order it demands, the documents and
// references it refuses, what its storage holds afterwards, its fault switches and its
// counters. Documents here are typed by hand, not made by the tool's builders.
#include <flashtool.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/bounded_wait.h"
#include "support/external_tool.h"
#include "support/fake_sysfs.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/package_writer.h"
#include "support/process_cpu.h"

namespace {

std::string Mem(const void* p, uint64_t n) {
  char text[64];
  std::snprintf(text, sizeof text, "MEM://0x%016" PRIXPTR ":0x%" PRIx64, reinterpret_cast<uintptr_t>(p), n);
  return text;
}

// Builds a command document in the printer's exact layout: a declaration line, a four-space indent
// per level, one element per line and a final line feed. `args` must already be lines made by A,
// and each is placed inside <arg>.
std::string Doc(const std::string& command, const std::string& args, const std::string& version = "1.0") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>" + version + "</version>\n    <command>" +
         command + "</command>\n    <arg>\n" + args + "    </arg>\n</da>\n";
}

// One argument line at the eight-space depth that Doc's <arg> expects; `text` is inserted as
// given, so any escaping is the caller's.
std::string A(const std::string& name, const std::string& text) {
  return "        <" + name + ">" + text + "</" + name + ">\n";
}

// The runtime-parameter document given to enter_mode. Unlike Doc's default it is version 1.1 and
// carries an <adv> section. It is passed as plain text, while the flash-mode document goes by
// memory reference.
const std::string kRuntime =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>1.1</version>\n"
    "    <command>CMD:SET-RUNTIME-PARAMETER</command>\n    <arg>\n        <checksum_level>NONE</checksum_level>\n"
    "        <battery_exist>AUTO-DETECT</battery_exist>\n        <da_log_level>INFO</da_log_level>\n"
    "        <log_channel>UART</log_channel>\n        <system_os>WINDOWS</system_os>\n    </arg>\n"
    "    <adv>\n        <initialize_dram>YES</initialize_dram>\n    </adv>\n</da>\n";

// A client of the library, typed from the call order a phone expects.
struct Client {
  std::vector<uint8_t> da = StandInDa(0x20001);
  std::vector<uint8_t> auth = StandInAuth(0x20001);
  // Zero means no session. Close destroys a session only when this is nonzero, so callers reset it
  // to 0 after destroying a session themselves.
  int session = 0;

  // Runs startup, create_session, scan and connect in that order and returns the first nonzero
  // result. A failure after create_session leaves `session` set, so the caller still owns a
  // session to destroy. Each call counts a startup that needs its own cleanup.
  int Open(const std::string& filter) {
    if (int r = flashtool_startup(0)) return r;
    session = flashtool_create_session();
    if (session == 0) return -1;
    char reply[512] = {};
    if (int r = flashtool_scan_device(filter.c_str(), reply, sizeof reply, 200, 0)) return r;
    // The second argument is left empty and the authentication bytes go by memory reference. The
    // last two arguments are zero.
    return flashtool_connect_device(session, reply, "", Mem(auth.data(), auth.size()).c_str(), 0, 0);
  }
  // The flash-mode document as the agent's printer writes it, the download agent in dagent.
  std::string FlashMode() const {
    // The root element, the element order, the indentation and every field matter here: dropping
    // build_time, renaming the root or changing the whitespace each makes enter_mode fail with
    // FLASHTOOL_E_DA.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<flash-mode>\n    <project>zv6789</project>\n"
           "    <dagent>" + Mem(da.data(), da.size()) + "</dagent>\n    <scatter>download_agent/p.xml</scatter>\n"
           "    <build_version>V1.0</build_version>\n    <build_time>2024-05-01</build_time>\n</flash-mode>\n";
  }
  int Enter(const std::string& xml) {
    // The flash-mode document goes by memory reference of size() bytes, without its terminating
    // NUL; a length that counts the NUL is refused. The last argument is no callback record.
    return flashtool_enter_mode(session, "FLASH-MODE-DA", Mem(xml.data(), xml.size()).c_str(), kRuntime.c_str(), nullptr);
  }
  int Enter() { return Enter(FlashMode()); }
  int Run(const std::string& doc, const FlashToolCallbacks* callbacks = nullptr) {
    // The command document is passed as a C string. `callbacks` may be null.
    return flashtool_execute_command(session, doc.c_str(), callbacks);
  }
  // Tears down in the order the library demands: the session first, then the cleanup that balances
  // Open's startup. A cleanup with a session still open is refused.
  void Close() {
    if (session) {
      EXPECT_EQ(flashtool_destroy_session(session), 0);
    }
    EXPECT_EQ(flashtool_cleanup(), 0);
    session = 0;
  }
};

// Each test starts with two phones on ports 3 and 4 built from the small firmware's partition
// layout. TearDown checks that every test has released the library.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    firmware = SmallMtkFirmware();
    for (int port : {3, 4}) root.AddPhone(port, firmware.PartitionXml());
  }
  void TearDown() override {
    ExpectLibraryReleased(root);
  }
  // Compares the bytes at `offset` in a storage unit's file with `expected` by using dd and cmp,
  // so no code under test reads them back. The skip_bytes and count_bytes flags make skip and
  // count byte counts, not 4096-byte blocks.
  void ExpectSameBytes(const std::filesystem::path& unit, uint64_t offset, const std::string& expected) {
    const auto want = root.dir.WriteFile("expected.bin", expected);
    const auto got = root.dir.Path() / "got.bin";
    ASSERT_EQ(RunExternalTool({"dd", "if=" + unit.string(), "of=" + got.string(), "bs=4096",
                               "skip=" + std::to_string(offset), "count=" + std::to_string(expected.size()),
                               "iflag=skip_bytes,count_bytes", "status=none"}), 0);
    EXPECT_EQ(RunExternalTool({"cmp", want.string(), got.string()}), 0);
  }

  StandInRoot root;
  MtkFirmware firmware;
};

TEST_F(StandIn, WritesReadsAndErasesByPartitionAndByUnitRange) {
  Client c;
  ASSERT_EQ(c.Open("COM://COM4"), 0);
  ASSERT_EQ(c.Enter(), 0);
  // An odd length, 0x12345 bytes, so reading the whole partition later has to show the zero
  // padding up to the partition's 0x20000 bytes.
  const std::string boot = TestContent(0x12345, 3, false);
  ASSERT_EQ(c.Run(Doc("CMD:WRITE-PARTITION", A("partition", "boot_a") + A("source_file", Mem(boot.data(), boot.size())))), 0);
  // boot_a lies on unit 2 at 0x8000 in this layout.
  ExpectSameBytes(root.UnitPath(4, 2), 0x8000, boot);
  const std::string pre = TestContent(0x3000, 5, false);
  ASSERT_EQ(c.Run(Doc("CMD:WRITE-PARTITION", A("partition", "preloader_a") + A("source_file", Mem(pre.data(), pre.size())))), 0);
  // The preloader area on unit 0 holds the agent's header in front of the image, and
  // StandInPreloaderArea builds that expected area for a 0x10000-byte region.
  ExpectSameBytes(root.UnitPath(4, 0), 0, StandInPreloaderArea(pre, 0x10000));

  std::string flash(512, '\0');
  // A raw read of unit 2 at 0x8200 starts 0x200 bytes into boot_a (0x8200 - 0x8000), so it must
  // match boot.substr(0x200, 0x200).
  ASSERT_EQ(c.Run(Doc("CMD:READ-FLASH", A("partition", "UFS-LUA2") + A("offset", "0x8200") + A("length", "0x200") +
                                            A("target_file", Mem(flash.data(), flash.size())))), 0);
  EXPECT_EQ(flash, boot.substr(0x200, 0x200));
  const std::string raw(0x1000, 'r');
  ASSERT_EQ(c.Run(Doc("CMD:WRITE-FLASH", A("partition", "UFS-LUA2") + A("offset", "0x2d000") +
                                             A("source_file", Mem(raw.data(), raw.size())))), 0);
  ExpectSameBytes(root.UnitPath(4, 2), 0x2d000, raw);

  // Two folder names of 150 characters each make the target path over 300 characters long, so the
  // read-back has to handle a long absolute path.
  const auto folder = root.dir.Path() / std::string(150, 'd') / std::string(150, 'e');
  std::filesystem::create_directories(folder);
  const auto file = folder / "ReadBack.bin";
  // A target given as a file path instead of a memory reference: the library writes the whole
  // partition to that file.
  ASSERT_EQ(c.Run(Doc("CMD:READ-PARTITION", A("partition", "boot_a") + A("target_file", file.string()))), 0);
  // The partition is 0x20000 bytes and the image only 0x12345, so the file holds the image
  // followed by 0x20000 - 0x12345 = 0xDCBB zero bytes.
  std::string expected = boot + std::string(0x20000 - boot.size(), '\0');
  const std::vector<uint8_t> read = ReadFileBytes(file);
  EXPECT_EQ(std::string(read.begin(), read.end()), expected);

  ASSERT_EQ(c.Run(Doc("CMD:ERASE-PARTITION", A("partition", "boot_a"))), 0);
  // Erasing leaves the whole partition zeroed, not just the part that was written.
  EXPECT_EQ(root.UnitBytes(4, 2, 0x8000, 0x20000), std::string(0x20000, '\0'));
  ASSERT_EQ(c.Run(Doc("CMD:REBOOT", A("action", "DISCONNECT"))), 0);
  c.Close();
  // The calls recorded for port 4 end with destroy_session, so Close's teardown reached the phone.
  EXPECT_NE(root.Calls(4).back().find("destroy_session"), std::string::npos);
  EXPECT_EQ(root.Documents(4).size(), 9u);  // the two of enter_mode and the seven commands
}

TEST_F(StandIn, RefusesWhatAPhoneRefuses) {
  Client c;
  ASSERT_EQ(c.Open("COM://COM3"), 0);
  // Commands are refused with FLASHTOOL_E_STATE until enter_mode has succeeded, even on a
  // connected phone.
  EXPECT_EQ(c.Run(Doc("CMD:ERASE-PARTITION", A("partition", "boot_a"))), FLASHTOOL_E_STATE) << "before enter_mode";
  ASSERT_EQ(c.Enter(), 0);
  // One buffer of 0x30000 bytes serves every case. It is larger than any length referenced, so a
  // size refusal comes from the partition or unit, not from the buffer.
  std::vector<uint8_t> buf(0x30000);
  const std::string mem = Mem(buf.data(), buf.size());
  char glibc[64];
  // The %p form already writes "0x", so the text becomes "0x0x..." in lower case without the fixed
  // sixteen digits, and it is refused as a memory reference.
  std::snprintf(glibc, sizeof glibc, "MEM://0x%p:0x%x", static_cast<void*>(buf.data()), 0x200u);
  struct Case {
    const char* why;
    std::string doc;
    int code;
  };
  // Each case changes one thing in an otherwise good document. The "no declaration" case drops the
  // first 39 characters, which is the whole `<?xml ...?>` line and its line feed. The "not
  // well-formed" case cuts the document off at 120 characters. 0x20001 is one byte more than
  // boot_a's 0x20000. A 0x10000-byte preloader does not fit because the header takes 4096 bytes of
  // the 0x10000-byte area. Offset 0x3f000 plus 0x2000 runs past unit 2's end. A 0x1000-byte reply
  // buffer cannot hold the 0x20000-byte partition.
  const Case cases[] = {
      {"version", Doc("CMD:ERASE-PARTITION", A("partition", "boot_a"), "1.1"), FLASHTOOL_E_DOCUMENT},
      {"argument order", Doc("CMD:READ-PARTITION", A("target_file", mem) + A("partition", "boot_a")), FLASHTOOL_E_DOCUMENT},
      {"unknown element", Doc("CMD:ERASE-PARTITION", A("partition", "boot_a") + A("force", "1")), FLASHTOOL_E_DOCUMENT},
      {"unknown command", Doc("CMD:FORMAT", A("partition", "boot_a")), FLASHTOOL_E_DOCUMENT},
      {"no declaration", Doc("CMD:ERASE-PARTITION", A("partition", "boot_a")).substr(39), FLASHTOOL_E_DOCUMENT},
      {"not well-formed", Doc("CMD:ERASE-PARTITION", A("partition", "boot_a")).substr(0, 120), FLASHTOOL_E_DOCUMENT},
      {"glibc pointer", Doc("CMD:WRITE-PARTITION", A("partition", "boot_a") + A("source_file", glibc)), FLASHTOOL_E_MEM_REF},
      {"lower-case address", Doc("CMD:GET-HW-INFO", A("target_file", "MEM://0x00007f12345678a0:0x10")), FLASHTOOL_E_MEM_REF},
      {"short address", Doc("CMD:GET-HW-INFO", A("target_file", "MEM://0x12345678:0x10")), FLASHTOOL_E_MEM_REF},
      {"length with leading zero", Doc("CMD:GET-HW-INFO", A("target_file", "MEM://0x00007F12345678A0:0x010")), FLASHTOOL_E_MEM_REF},
      {"write larger than the partition",
       Doc("CMD:WRITE-PARTITION", A("partition", "boot_a") + A("source_file", Mem(buf.data(), 0x20001))), FLASHTOOL_E_RANGE},
      {"preloader header leaves less room",
       Doc("CMD:WRITE-PARTITION", A("partition", "preloader_a") + A("source_file", Mem(buf.data(), 0x10000))), FLASHTOOL_E_RANGE},
      {"unknown partition", Doc("CMD:ERASE-PARTITION", A("partition", "nope")), FLASHTOOL_E_PARTITION},
      {"unknown unit", Doc("CMD:READ-FLASH", A("partition", "UFS-LUA5") + A("offset", "0x0") + A("length", "0x200") +
                                                 A("target_file", Mem(buf.data(), 0x200))), FLASHTOOL_E_PARTITION},
      {"beyond the unit", Doc("CMD:READ-FLASH", A("partition", "UFS-LUA2") + A("offset", "0x3f000") + A("length", "0x2000") +
                                                    A("target_file", Mem(buf.data(), 0x2000))), FLASHTOOL_E_RANGE},
      {"offset with leading zero", Doc("CMD:WRITE-FLASH", A("partition", "UFS-LUA2") + A("offset", "0x0200") +
                                                             A("source_file", Mem(buf.data(), 0x200))), FLASHTOOL_E_DOCUMENT},
      {"reply buffer too small for the partition",
       Doc("CMD:READ-PARTITION", A("partition", "boot_a") + A("target_file", Mem(buf.data(), 0x1000))), FLASHTOOL_E_BUFFER},
  };
  // The session stays usable after each refusal, so all the cases run on one connection.
  for (const Case& k : cases) EXPECT_EQ(c.Run(k.doc), k.code) << k.why;
  // After these refusals the session's last-error text is not empty.
  EXPECT_EQ(std::string(flashtool_get_last_error_msg(c.session)).empty(), false);
  c.Close();
}

// Calls a library refuses though they would do something: each ends in its error code
// with a last-error text, and nothing happens.
TEST_F(StandIn, RefusesCallsALibraryRefuses) {
  // The root's folder, given to env_set_log as the folder for the logs.
  const std::string folder = root.dir.Path().string();
  // Session 0 asks for the last error of calls made outside any session.
  const auto lastError = [] { return std::string(flashtool_get_last_error_msg(0)); };
  // Log level 7 is refused and level 6 is accepted, so 6 is the highest level taken.
  EXPECT_EQ(flashtool_env_set_log(7, folder.c_str()), FLASHTOOL_E_BAD_ARGUMENT);
  EXPECT_EQ(lastError(), "unknown log level");
  EXPECT_EQ(flashtool_env_set_log(6, folder.c_str()), 0);
  Client c;
  ASSERT_EQ(flashtool_startup(0), 0);
  c.session = flashtool_create_session();
  ASSERT_NE(c.session, 0);
  const std::string auth = Mem(c.auth.data(), c.auth.size());
  // Connect names a port that no scan has reported yet, so it is a state error with that port in
  // the text.
  EXPECT_EQ(flashtool_connect_device(c.session, "COM://COM3", "", auth.c_str(), 0, 0), FLASHTOOL_E_STATE);
  EXPECT_EQ(lastError(), "no scan found COM://COM3");
  char reply[512] = {};
  // Any nonzero scan flag is refused; only 0 is accepted.
  EXPECT_EQ(flashtool_scan_device("COM://COM3", reply, sizeof reply, 200, 1), FLASHTOOL_E_BAD_ARGUMENT);
  EXPECT_EQ(lastError(), "unknown scan flags");
  ASSERT_EQ(flashtool_scan_device("COM://COM3", reply, sizeof reply, 200, 0), 0);
  // The reply of the successful scan makes the same connect go through.
  ASSERT_EQ(flashtool_connect_device(c.session, reply, "", auth.c_str(), 0, 0), 0);

  int marker = 0;
  // The record's fields are the user pointer, a reserved pointer and the progress function.
  // Setting only the reserved field is enough to have both enter_mode and execute_command refuse
  // the record.
  const FlashToolCallbacks reserved{nullptr, &marker, nullptr};
  const std::string xml = c.FlashMode();
  EXPECT_EQ(flashtool_enter_mode(c.session, "FLASH-MODE-DA", Mem(xml.data(), xml.size()).c_str(), kRuntime.c_str(),
                                 &reserved),
            FLASHTOOL_E_BAD_ARGUMENT);
  ASSERT_EQ(c.Enter(), 0);
  const std::string erase = Doc("CMD:ERASE-PARTITION", A("partition", "boot_a"));
  EXPECT_EQ(c.Run(erase, &reserved), FLASHTOOL_E_BAD_ARGUMENT);
  EXPECT_EQ(lastError(), "callback record with its reserved field set");
  // A relative target would be written into whatever folder the process stands in.
  EXPECT_EQ(c.Run(Doc("CMD:READ-PARTITION", A("partition", "boot_a") + A("target_file", "boot_a.bin"))),
            FLASHTOOL_E_DOCUMENT);
  // The refusal names the offending path.
  EXPECT_EQ(lastError(), "target_file is not an absolute path: boot_a.bin");
  // Checked relative to the test's current folder, where a relative target would have landed.
  EXPECT_FALSE(std::filesystem::exists("boot_a.bin"));
  // The same session still runs a good command after all the refusals.
  EXPECT_EQ(c.Run(erase), 0);
  c.Close();
}

// Texts a library reads only as its agent's printer writes them; typed here by hand.
TEST_F(StandIn, RefusesDocumentsNotPrintedAsTheAgentPrints) {
  // Open alone, without Enter, because the flash-mode variants below are tried against enter_mode
  // itself.
  Client c;
  ASSERT_EQ(c.Open("COM://COM3"), 0);
  const std::string good = c.FlashMode();
  // Replaces every occurrence of `from`. The search resumes just past the inserted text, so a
  // replacement that contains `from`, such as "\n" into "\r\n", is not rescanned and cannot loop.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
    return text;
  };
  // Drops every line feed and then every four-space indent, which leaves the elements run together
  // on one line.
  const std::string compact = replaced(replaced(good, "\n", ""), "    ", "");
  struct Case {
    const char* why;
    std::string flashMode;
  };
  const Case flashModes[] = {
      {"compact", compact},
      {"tabs", replaced(good, "    ", "\t")},
      {"CRLF", replaced(good, "\n", "\r\n")},
      {"two declarations", "<?xml version=\"1.0\"?>\n" + good},
      {"length counting the NUL", good + std::string(1, '\0')},
      {"no build_time", replaced(good, "    <build_time>2024-05-01</build_time>\n", "")},
      {"another root", replaced(good, "flash-mode>", "flash-mod>")},
  };
  // A refused flash-mode document leaves the session able to try again, so the good one still
  // enters afterwards.
  for (const Case& k : flashModes) EXPECT_EQ(c.Enter(k.flashMode), FLASHTOOL_E_DA) << k.why;
  ASSERT_EQ(c.Enter(), 0);
  const std::string erase = Doc("CMD:ERASE-PARTITION", A("partition", "boot_a"));
  // The erase document with its whitespace or layout altered. An escaped quote inside an element's
  // text is refused too, so entities in a partition name are not decoded.
  const Case commands[] = {
      {"compact", replaced(replaced(erase, "\n", ""), "    ", "")},
      {"tabs", replaced(erase, "    ", "\t")},
      {"CRLF", replaced(erase, "\n", "\r\n")},
      {"two declarations", replaced(erase, "?>\n", "?>\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")},
      {"no final line feed", erase.substr(0, erase.size() - 1)},
      {"quote escaped", Doc("CMD:ERASE-PARTITION", A("partition", "boot&quot;a"))},
  };
  // Command documents that break the printer's layout fail with FLASHTOOL_E_DOCUMENT, whereas
  // flash-mode documents fail with FLASHTOOL_E_DA.
  for (const Case& k : commands) EXPECT_EQ(c.Run(k.flashMode), FLASHTOOL_E_DOCUMENT) << k.why;
  EXPECT_EQ(c.Run(erase), 0);
  c.Close();
}

TEST_F(StandIn, RefusesCallsOutsideTheLibrarysLife) {
  Client c;
  ASSERT_EQ(c.Open("COM://COM3"), 0);
  // Open made one startup, so this cleanup would be the last one, and it is refused while a
  // session is open.
  EXPECT_EQ(flashtool_cleanup(), FLASHTOOL_E_STATE) << "the last cleanup with a session open";
  ASSERT_EQ(flashtool_destroy_session(c.session), 0);
  ASSERT_EQ(flashtool_cleanup(), 0);
  // A second startup after a full cleanup starts the library again, and a new session works.
  ASSERT_EQ(flashtool_startup(0), 0);
  const int session = flashtool_create_session();
  ASSERT_NE(session, 0);
  char reply[512] = {};
  // The scan's reply is kept in `reply` and reused below, after cleanup, to show that connect is
  // refused by the library's state and not by its argument.
  ASSERT_EQ(flashtool_scan_device("COM://COM3", reply, sizeof reply, 200, 0), 0);
  ASSERT_EQ(flashtool_destroy_session(session), 0);
  ASSERT_EQ(flashtool_cleanup(), 0);
  // With no startup outstanding, create_session gives 0 instead of a session.
  c.session = flashtool_create_session();
  EXPECT_EQ(c.session, 0) << "after cleanup";
  // Every call refuses with FLASHTOOL_E_NOT_STARTED, even with a made-up session number and a
  // reply that was valid before.
  EXPECT_EQ(flashtool_connect_device(1, reply, "", Mem(c.auth.data(), c.auth.size()).c_str(), 0, 0),
            FLASHTOOL_E_NOT_STARTED);
  // Enter and Run use c.session, which is 0 here; they still fail because the library is not
  // started.
  EXPECT_EQ(c.Enter(), FLASHTOOL_E_NOT_STARTED);
  EXPECT_EQ(c.Run(Doc("CMD:ERASE-PARTITION", A("partition", "boot_a"))), FLASHTOOL_E_NOT_STARTED);
  EXPECT_EQ(flashtool_cleanup(), FLASHTOOL_E_NOT_STARTED);
}

TEST_F(StandIn, ARebootedPhoneIsGoneUntilPluggedAgain) {
  // Both reboot actions take the phone off the link until it is plugged again.
  for (const char* action : {"DISCONNECT", "IMMEDIATE"}) {
    SCOPED_TRACE(action);
    Client c;
    ASSERT_EQ(c.Open("COM://COM3"), 0);
    ASSERT_EQ(c.Enter(), 0);
    ASSERT_EQ(c.Run(Doc("CMD:REBOOT", A("action", action))), 0);
    c.Close();
    Client again;
    // The reboot left the phone absent, so Open's scan finds nothing. Open had already created a
    // session, so it is destroyed here and `session` reset so that Close only cleans up.
    EXPECT_EQ(again.Open("COM://COM3"), FLASHTOOL_E_NO_DEVICE);
    flashtool_destroy_session(again.session);
    again.session = 0;
    again.Close();
    // Replug brings back a phone that has no device node, and the next Open succeeds.
    root.Replug(3);
    ASSERT_EQ(again.Open("COM://COM3"), 0);
    again.Close();
  }
  // A phone with a device node comes back when its node is made again.
  FakeSysfs sysfs;
  const std::string node = sysfs.AddUsbTty({"1-5", "0e8d", "2000", "cdc_acm"}, "ttyACM5");
  root.AddPhone(5, firmware.PartitionXml(), {.node = node});
  Client c;
  ASSERT_EQ(c.Open("COM://COM5"), 0);
  ASSERT_EQ(c.Enter(), 0);
  ASSERT_EQ(c.Run(Doc("CMD:REBOOT", A("action", "IMMEDIATE"))), 0);
  c.Close();
  char reply[512];
  ASSERT_EQ(flashtool_startup(0), 0);
  // After the reboot the node still exists, but the phone is not scanned again until the node has
  // been removed and made again.
  EXPECT_EQ(flashtool_scan_device("COM://COM5", reply, sizeof reply, 20, 0), FLASHTOOL_E_NO_DEVICE);
  sysfs.Unplug("ttyACM5");
  sysfs.AddUsbTty({"1-5", "0e8d", "2000", "cdc_acm"}, "ttyACM5");
  EXPECT_EQ(flashtool_scan_device("COM://COM5", reply, sizeof reply, 200, 0), 0);
  EXPECT_EQ(flashtool_cleanup(), 0);
}

// The phone's own table decides where WRITE-PARTITION puts an image and what a raw write
// may touch; a preloader gets the agent's header in front of it.
TEST_F(StandIn, PlacesByItsOwnTableAndHeadsAPreloader) {
  // Phone 5's own table places boot_a at 0x40000 with 0x20000 bytes, unlike the firmware layout's
  // 0x8000.
  root.AddPhone(5, firmware.PartitionXml(), {.table = {{"boot_a", 0x40000, 0x20000}}});
  Client c;
  ASSERT_EQ(c.Open("COM://COM5"), 0);
  ASSERT_EQ(c.Enter(), 0);
  const std::string boot = TestContent(0x1000, 3, false);
  ASSERT_EQ(c.Run(Doc("CMD:WRITE-PARTITION", A("partition", "boot_a") + A("source_file", Mem(boot.data(), boot.size())))), 0);
  EXPECT_EQ(root.UnitBytes(5, 2, 0x40000, 0x1000), boot);
  // Nothing lands where the firmware layout would place boot_a, so the phone's table, not the
  // document, chose the spot.
  EXPECT_EQ(root.UnitBytes(5, 2, 0x8000, 0x1000), std::string(0x1000, '\0'));

  const std::string pre = TestContent(0x3000, 5, false);
  const auto file = root.dir.WriteFile("preloader.bin", pre);
  // The preloader comes from a file path this time instead of a memory reference.
  ASSERT_EQ(c.Run(Doc("CMD:WRITE-PARTITION", A("partition", "preloader_a") + A("source_file", file.string()))), 0);
  // The expected area is the 4096-byte agent header, then the image, then zeros to the end of the
  // 0x10000-byte area: 0x10000 - 4096 - 0x3000 = 49152 zero bytes.
  std::string header = "FT-SIM-PRELOADER" + std::string("\x00\x30\x00\x00\x00\x00\x00\x00", 8);
  header.resize(4096, '\0');
  EXPECT_EQ(root.UnitBytes(5, 0, 0, 0x10000), header + pre + std::string(0x10000 - 4096 - pre.size(), '\0'));

  const std::string raw(0x2000, 'r');
  struct Case {
    const char* why;
    const char* offset;
    int code;
  };
  // Raw writes of 0x2000 bytes are checked against the phone's table. A write must fall inside one
  // partition. 0x8000 falls inside no partition once boot_a has moved.
  const Case cases[] = {
      {"inside logs", "0x2d000", 0},
      {"from zv_reserve1 into binfo", "0x2b000", FLASHTOOL_E_RANGE},
      {"where the phone has no partition", "0x8000", FLASHTOOL_E_RANGE},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c.Run(Doc("CMD:WRITE-FLASH", A("partition", "UFS-LUA2") + A("offset", k.offset) +
                                               A("source_file", Mem(raw.data(), raw.size())))), k.code) << k.why;
  }
  c.Close();
}

TEST_F(StandIn, RefusesAWrongAuthenticationOrDownloadAgent) {
  Client c;
  // Flipping one bit of the authentication fails connect with FLASHTOOL_E_AUTH. The session
  // created before the failure is destroyed here.
  c.auth[0] ^= 1;
  EXPECT_EQ(c.Open("COM://COM3"), FLASHTOOL_E_AUTH);
  EXPECT_EQ(flashtool_destroy_session(c.session), 0);
  c.session = 0;
  c.auth[0] ^= 1;
  // This is the second Open, so a second startup is now outstanding.
  ASSERT_EQ(c.Open("COM://COM3"), 0);
  c.da.back() ^= 1;
  // A single changed byte at the end of the agent fails enter_mode with FLASHTOOL_E_DA. Restoring
  // it lets the same session enter.
  EXPECT_EQ(c.Enter(), FLASHTOOL_E_DA);
  c.da.back() ^= 1;
  EXPECT_EQ(c.Enter(), 0);
  // Balances the second Open's startup. It is not the last cleanup, so it is allowed with the
  // session open, and Close then does the final one.
  flashtool_cleanup();
  c.Close();
}

TEST_F(StandIn, ScanWaitsForAPresentFreePhoneAndEndsItsReply) {
  Client first;
  // The first Client takes the lowest free port, COM3, and the second takes the next one, COM4, as
  // the first recorded call of each port shows.
  ASSERT_EQ(first.Open("COM://"), 0);  // the lowest free port
  EXPECT_NE(root.Calls(3).front().find("scan_device COM://COM3 -> 0"), std::string::npos);
  Client second;
  ASSERT_EQ(second.Open("COM://"), 0);
  EXPECT_NE(root.Calls(4).front().find("scan_device COM://COM4 -> 0"), std::string::npos);
  char reply[512];
  // A phone connected to another session counts as absent for a scan, and so does a port with no
  // phone.
  EXPECT_EQ(flashtool_scan_device("COM://COM3", reply, sizeof reply, 20, 0), FLASHTOOL_E_NO_DEVICE) << "in use";
  EXPECT_EQ(flashtool_scan_device("COM://COM9", reply, sizeof reply, 20, 0), FLASHTOOL_E_NO_DEVICE);
  EXPECT_EQ(flashtool_scan_device("USB://1", reply, sizeof reply, 20, 0), FLASHTOOL_E_BAD_ARGUMENT);
  first.Close();
  second.Close();

  root.AddSetting(3, "scan_unterminated=1");
  ASSERT_EQ(flashtool_startup(0), 0);
  // Zeroed first so that the 'X' in the last byte can only come from the library.
  std::memset(reply, 0, sizeof reply);
  ASSERT_EQ(flashtool_scan_device("COM://COM3", reply, sizeof reply, 20, 0), 0);
  EXPECT_EQ(std::string(reply, 10), "COM://COM3");
  EXPECT_EQ(reply[sizeof reply - 1], 'X');
  flashtool_cleanup();
}

TEST_F(StandIn, UnpluggingThePhoneFailsTheCommandInProgress) {
  FakeSysfs sysfs;
  const std::string node = sysfs.AddUsbTty({"1-3", "0e8d", "2000", "cdc_acm"}, "ttyACM5");
  StandInPhoneOptions options;
  options.node = node;
  // Throttling at 2,000,000 bytes per second keeps the 0x20000-byte write running long enough to
  // unplug the phone during it; progress is reported every 65536 bytes.
  options.settings = {"throttle_bytes_per_second=2000000", "progress_step=65536"};
  root.AddPhone(5, firmware.PartitionXml(), options);
  Client c;
  ASSERT_EQ(c.Open("COM://COM5"), 0);
  ASSERT_EQ(c.Enter(), 0);
  struct Unplugger {
    FakeSysfs* sysfs;
    bool done = false;
  } unplug{&sysfs};
  // The record's fields are the user pointer, the reserved field and the progress function. `user`
  // reaches the callback unchanged.
  FlashToolCallbacks callbacks{&unplug, nullptr, [](void* user, uint32_t, uint64_t done) {
                                 auto* u = static_cast<Unplugger*>(user);
                                 // The comma operator unplugs and sets `done` together. This
                                 // happens once, at the first report of at least 65536 bytes.
                                 if (done >= 65536 && !u->done) u->sysfs->Unplug("ttyACM5"), u->done = true;
                                 return 0;
                               }};
  const std::string boot = TestContent(0x20000, 3, false);
  EXPECT_EQ(c.Run(Doc("CMD:WRITE-PARTITION", A("partition", "boot_a") + A("source_file", Mem(boot.data(), boot.size()))),
                  &callbacks), FLASHTOOL_E_HANGUP);
  // After the hang-up the session stays broken: later commands fail the same way, and the phone
  // cannot be scanned.
  EXPECT_EQ(c.Run(Doc("CMD:REBOOT", A("action", "DISCONNECT"))), FLASHTOOL_E_HANGUP);
  char reply[512];
  EXPECT_EQ(flashtool_scan_device("COM://COM5", reply, sizeof reply, 10, 0), FLASHTOOL_E_NO_DEVICE);
  c.Close();
}

TEST_F(StandIn, FaultSwitches) {
  struct Case {
    const char* setting;
    int failingStep;  // 0 open, 1 enter, 2 the write, 3 the read-back compare
  };
  // Each setting breaks a different stage: connect, enter, the write, or the check of the
  // read-back. A corruption shows only as read-back bytes that differ from what was written.
  const Case cases[] = {
      {"fail.connect_device=77", 0},           {"fail.enter_mode=78", 1},
      {"fail_command=CMD:WRITE-PARTITION", 2}, {"fail_partition=boot_a", 2},
      {"fail_nth_command=1", 2},               {"hangup_after_bytes=4096", 2},
      {"corrupt_after_write=1", 3},            {"corrupt_on_read=1", 3},
  };
  // Each case gets its own phone on a new port starting at 10, so one case's settings never reach
  // the next.
  int port = 10;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.setting);
    root.AddPhone(port, firmware.PartitionXml(), {.settings = {k.setting, "progress_step=4096"}});
    Client c;
    const std::string boot = TestContent(0x8000, 9, false);
    std::string back(0x8000, '\0');
    int step = 0;
    int result = c.Open("COM://COM" + std::to_string(port));
    // step counts the stages passed. ++step is never zero, so it only advances the chain. For
    // example, with fail.enter_mode=78, Open succeeds and step becomes 1, then Enter fails and
    // step stays 1.
    if (result == 0 && ++step && (result = c.Enter()) == 0 && ++step &&
        (result = c.Run(Doc("CMD:WRITE-PARTITION", A("partition", "boot_a") + A("source_file", Mem(boot.data(), boot.size()))))) == 0 &&
        ++step) {
      result = c.Run(Doc("CMD:READ-FLASH", A("partition", "UFS-LUA2") + A("offset", "0x8000") + A("length", "0x8000") +
                                                A("target_file", Mem(back.data(), back.size()))));
      // A read-back that went through but differs from the image counts as a failure at step 3.
      if (result == 0 && back != boot) result = -2;
    }
    EXPECT_EQ(step, k.failingStep);
    EXPECT_NE(result, 0);
    // Open failed at connect after creating a session, so that session is destroyed before Close.
    if (step == 0) {
      EXPECT_EQ(flashtool_destroy_session(c.session), 0);
      c.session = 0;
    }
    c.Close();
    ++port;
  }
}

TEST_F(StandIn, OneTimeAndLibraryFaults) {
  // Library settings go to the root, not to any phone: startup fails once with 55, and then it
  // goes through.
  root.AddLibrarySetting("fail.startup=55");
  root.AddLibrarySetting("fail.startup.once=1");
  EXPECT_EQ(flashtool_startup(0), 55);
  EXPECT_EQ(flashtool_startup(0), 0);
  // The failed startup did not count, so one cleanup ends the library, and a second one is
  // refused.
  EXPECT_EQ(flashtool_cleanup(), 0);
  EXPECT_EQ(flashtool_cleanup(), FLASHTOOL_E_NOT_STARTED);
  EXPECT_EQ(flashtool_create_session(), 0) << "no startup";
}

// A throw comes before its call changed anything: once a one-time throw has fired, the
// same call goes through.
TEST_F(StandIn, ThrowSwitchesThrowOutOfTheirCallsAndChangeNothing) {
  // Startup, create_session and cleanup throw through settings on the library; the other calls
  // throw through settings on phone 10.
  for (const std::string call : {"startup", "create_session", "cleanup"}) {
    root.AddLibrarySetting("throw." + call + "=1");
    root.AddLibrarySetting("throw." + call + ".once=1");
  }
  std::vector<std::string> settings;
  for (const std::string call : {"scan_device", "connect_device", "enter_mode", "destroy_session"}) {
    settings.push_back("throw." + call + "=1");
    settings.push_back("throw." + call + ".once=1");
  }
  root.AddPhone(10, firmware.PartitionXml(), {.settings = settings});
  Client c;
  // Each switch throws std::bad_alloc once, and the repeated call then succeeds. Because the
  // throwing startup counted nothing, the single cleanup at the end is enough.
  EXPECT_THROW(flashtool_startup(0), std::bad_alloc);
  ASSERT_EQ(flashtool_startup(0), 0);
  EXPECT_THROW(flashtool_create_session(), std::bad_alloc);
  c.session = flashtool_create_session();
  ASSERT_NE(c.session, 0);
  char reply[512] = {};
  EXPECT_THROW(flashtool_scan_device("COM://COM10", reply, sizeof reply, 200, 0), std::bad_alloc);
  ASSERT_EQ(flashtool_scan_device("COM://COM10", reply, sizeof reply, 200, 0), 0);
  const std::string auth = Mem(c.auth.data(), c.auth.size());
  EXPECT_THROW(flashtool_connect_device(c.session, reply, "", auth.c_str(), 0, 0), std::bad_alloc);
  ASSERT_EQ(flashtool_connect_device(c.session, reply, "", auth.c_str(), 0, 0), 0);
  EXPECT_THROW(c.Enter(), std::bad_alloc);
  EXPECT_EQ(c.Enter(), 0);
  // The session outlives its throwing destroy_session, so the second destroy returns 0.
  EXPECT_THROW(flashtool_destroy_session(c.session), std::bad_alloc);
  EXPECT_EQ(flashtool_destroy_session(c.session), 0);
  EXPECT_THROW(flashtool_cleanup(), std::bad_alloc);
  EXPECT_EQ(flashtool_cleanup(), 0);
}

// A throw limited to n times fires at the first n calls; "foreign" throws what a library of
// another make throws, no std::exception. Each throw is recorded as its call, with the
// calling thread.
TEST_F(StandIn, AThrowFiresItsNumberOfTimesIsRecordedAndAForeignOneIsNoStdException) {
  // A "foreign" throw limited to two times.
  root.AddPhone(10, firmware.PartitionXml(), {.settings = {"throw.destroy_session=foreign", "throw.destroy_session.times=2"}});
  Client c;
  ASSERT_EQ(c.Open("COM://COM10"), 0);
  for (int i = 0; i < 2; ++i) {
    bool foreign = false;
    try {
      flashtool_destroy_session(c.session);
    } catch (const std::exception&) {
    } catch (...) {
      foreign = true;
    }
    EXPECT_TRUE(foreign);
  }
  EXPECT_EQ(flashtool_destroy_session(c.session), 0);
  const std::string tid = " tid=" + std::to_string(syscall(SYS_gettid));
  const std::vector<std::string> calls = root.Calls(10);
  ASSERT_GE(calls.size(), 3u);
  // The last three recorded calls are the two throws and the call that went through, each with
  // this thread's id.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"destroy_session -> threw" + tid, "destroy_session -> threw" + tid,
                                      "destroy_session -> 0" + tid}));
  EXPECT_EQ(flashtool_cleanup(), 0);
}

// One-time faults belong to the simulated phone (and the library's to its root): a later
// test in the same process, with phones of its own, sees them again.
TEST_F(StandIn, OneTimeFaultsFireOncePerSimulatedPhone) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A fresh root each round: its one-time fault fires again, since one-time state belongs to the
    // root that set it.
    StandInRoot fresh;
    fresh.AddLibrarySetting("fail.startup=55");
    fresh.AddLibrarySetting("fail.startup.once=1");
    EXPECT_EQ(flashtool_startup(0), 55);
    EXPECT_EQ(flashtool_startup(0), 0);
    EXPECT_EQ(flashtool_cleanup(), 0);
  }
}

TEST_F(StandIn, ServesSeveralPhonesFromSeparateThreads) {
  // Six more phones on ports 20 to 25, one per thread.
  for (int port = 20; port < 26; ++port) root.AddPhone(port, firmware.PartitionXml());
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed. -1 marks a thread that never
  // stored a result.
  std::vector<int> results(6, -1);
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      Client c;
      // A different seed per thread, so one phone's storage cannot match another phone's image.
      const std::string data = TestContent(0x20000, uint32_t(i), false);
      int r = c.Open("COM://COM" + std::to_string(20 + i));
      if (r == 0) r = c.Enter();
      for (int round = 0; r == 0 && round < 4; ++round) {
        r = c.Run(Doc("CMD:WRITE-PARTITION", A("partition", "boot_a") + A("source_file", Mem(data.data(), data.size()))));
      }
      if (r == 0) r = c.Run(Doc("CMD:REBOOT", A("action", "IMMEDIATE")));
      // Each thread balances its own startup. A thread that failed before creating a session still
      // cleans up.
      if (c.session) flashtool_destroy_session(c.session);
      flashtool_cleanup();
      results[size_t(i)] = r;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(results[size_t(i)], 0);
    // Each phone's boot_a holds exactly its own thread's image after four writes of it.
    EXPECT_EQ(root.UnitBytes(20 + i, 2, 0x8000, 0x20000), TestContent(0x20000, uint32_t(i), false));
  }
}

// A link of the phone's rate goes on carrying only while the phone has bytes: the time a
// caller spends in its progress callback is not made up by carrying later bytes faster.
TEST_F(StandIn, AThrottledLinkCarriesAtItsRateAndBanksNoIdleTime) {
  StandInPhoneOptions options;
  // At 1,000,000 bytes per second, 0x20000 bytes take about 0.131 s, and progress is reported
  // every 16384 bytes, in eight pieces.
  options.settings = {"throttle_bytes_per_second=1000000", "progress_step=16384"};
  root.AddPhone(5, firmware.PartitionXml(), options);
  Client c;
  ASSERT_EQ(c.Open("COM://COM5"), 0);
  ASSERT_EQ(c.Enter(), 0);
  const std::string boot = TestContent(0x20000, 4, false);
  const std::string write = Doc("CMD:WRITE-PARTITION", A("partition", "boot_a") + A("source_file", Mem(boot.data(), boot.size())));
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  auto start = Clock::now();
  ASSERT_EQ(c.Run(write), 0);
  // 0x20000 / 1e6 = 0.131072 s, less the 6 ms that allows for the 5 ms an idle link may bank.
  EXPECT_GE(seconds(Clock::now() - start), 0x20000 / 1e6 - 0.006);  // an idle link banks 5 ms at most
  // The first progress report takes 100 ms: the seven pieces after it still take their time.
  FlashToolCallbacks stall{nullptr, nullptr, [](void*, uint32_t, uint64_t done) {
                             // Only the first report, at 16384 bytes, stalls.
                             if (done == 16384) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                             return 0;
                           }};
  start = Clock::now();
  ASSERT_EQ(c.Run(write, &stall), 0);
  // 0.1 s of stall plus the remaining seven pieces of 16384 bytes at the link's rate, about 0.215
  // s in all, less the same 6 ms.
  EXPECT_GE(seconds(Clock::now() - start), 0.1 + 7 * 16384 / 1e6 - 0.006);
  c.Close();
}

// The library runs in its caller's process: it counts the CPU time of its own work, and
// what the caller's callbacks take stays the caller's.
TEST_F(StandIn, CountsItsOwnCpuTimeApartFromTheCallers) {
  MtkFirmware layout;
  // One partition of 32 MiB named "raw", so a single write gives many progress reports.
  layout.partitions = {{"raw", "NONE", 2, 0, 32u << 20}};
  root.AddPhone(6, layout.PartitionXml());
  const std::string data = TestContent(32u << 20, 5, false);
  const std::string write = Doc("CMD:WRITE-PARTITION", A("partition", "raw") + A("source_file", Mem(data.data(), data.size())));
  // Static, because the callback is a capture-less lambda converted to a plain function pointer
  // and so cannot capture a local.
  static double callbackCpu = 0;
  callbackCpu = 0;
  // Each report spins for 10 ms of this thread's CPU time, so the callbacks' share is large and
  // easy to tell apart.
  FlashToolCallbacks burn{nullptr, nullptr, [](void*, uint32_t, uint64_t) {
                            const double start = ThreadCpuSeconds();
                            while (ThreadCpuSeconds() - start < 0.01) {
                            }
                            callbackCpu += ThreadCpuSeconds() - start;
                            return 0;
                          }};
  Client c;
  ASSERT_EQ(flashtool_startup(0), 0);
  ASSERT_EQ(flashtool_cleanup(), 0);  // records the count so far
  const double ownBefore = root.Counts().ownCpuSeconds, threadBefore = ThreadCpuSeconds();
  ASSERT_EQ(c.Open("COM://COM6"), 0);
  ASSERT_EQ(c.Enter(), 0);
  ASSERT_EQ(c.Run(write, &burn), 0);
  c.Close();
  const double own = root.Counts().ownCpuSeconds - ownBefore, thread = ThreadCpuSeconds() - threadBefore;
  // At least 0.3 s of callback CPU, which means at least thirty 10 ms reports.
  EXPECT_GE(callbackCpu, 0.3);
  EXPECT_GT(own, 0);
  // Within a twentieth of what was measured: the bookkeeping around each call costs more
  // on a loaded machine, while counting the callbacks as the library's would be off by
  // more than half.
  EXPECT_NEAR(own, thread - callbackCpu, thread / 20) << "the library's own " << own << " s of " << thread << " s in all";
}

// Waits, bounded, for thread `tid` of this process to block opening a FIFO.
bool BlocksOpeningAFifo(pid_t tid) {
  // The kernel names the function a thread waits in. "wait_for_partner" is where an open of a FIFO
  // blocks until the other end is opened.
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/wchan";
  return WaitUntil([&] {
    std::string channel;
    // An unreadable or vanished file gives an empty text, so the wait just goes on until WaitUntil
    // gives up.
    std::getline(std::ifstream(path), channel);
    return channel == "wait_for_partner";
  });
}

TEST_F(StandIn, APhoneWhoseRecordIsSlowDoesNotHoldUpAnother) {
  Client a, b;
  ASSERT_EQ(a.Open("COM://COM3"), 0);
  ASSERT_EQ(b.Open("COM://COM4"), 0);
  ASSERT_EQ(a.Enter(), 0);
  ASSERT_EQ(b.Enter(), 0);
  // Phone B's next document goes into a FIFO that nobody reads yet: its command stalls
  // while its record is written.
  char name[32];
  std::snprintf(name, sizeof name, "doc-%04zu.xml", root.Documents(4).size() + 1);
  const std::string fifo = (root.Folder(4) / "record" / name).string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string data(0x1000, 'b');
  const std::string write = Doc("CMD:WRITE-PARTITION", A("partition", "boot_a") + A("source_file", Mem(data.data(), data.size())));
  std::promise<pid_t> bThread;
  std::thread stalled([&] {
    // Publishes the kernel thread id before the call, so the main thread can watch that thread's
    // wait channel.
    bThread.set_value(pid_t(syscall(SYS_gettid)));
    EXPECT_EQ(b.Run(write), 0);
  });
  const bool bStalled = BlocksOpeningAFifo(bThread.get_future().get());
  // A's write runs while B is blocked, and it must finish within 5 seconds.
  auto aDone = std::async(std::launch::async, [&] { return a.Run(write); });
  const bool aFinished = aDone.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A non-blocking open for reading gives B's open its partner without waiting itself, so B's
  // command can complete.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets B go on
  stalled.join();
  EXPECT_TRUE(bStalled) << "phone B's command never reached its record";
  EXPECT_TRUE(aFinished) << "phone A waited for phone B's record";
  EXPECT_EQ(aDone.get(), 0);
  close(reader);
  a.Close();
  b.Close();
}

}  // namespace

namespace {

// The defined dynamic symbols of the built library, as nm lists them.
std::vector<std::string> ExportedSymbols(const std::string& library) {
  std::vector<std::string> names;
  // POSIX format prints each symbol's name first, followed by a space. The quotes keep a path with
  // spaces as one argument.
  FILE* nm = popen(("nm -D --defined-only --format=posix '" + library + "'").c_str(), "r");
  // If nm cannot be started, the empty list makes the comparison below fail.
  if (nm == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, nm) != nullptr) {
    const std::string text(line);
    // Keeps only the first field of each line, the symbol's name.
    names.push_back(text.substr(0, text.find(' ')));
  }
  pclose(nm);
  return names;
}

}  // namespace

// The vendor library offers its ten functions and nothing else: a helper of ours that leaked
// into the dynamic table could clash with the tool's own symbols.
TEST(StandInLibrary, ExportsTheTenFunctionsAndNothingElse) {
  std::vector<std::string> names = ExportedSymbols(FLASHTOOL_LIBRARY);
  // Sorted, because nm's order is not part of the comparison.
  std::sort(names.begin(), names.end());
  // Exactly the ten entry points, so any extra defined dynamic symbol fails the test.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "flashtool_cleanup", "flashtool_connect_device", "flashtool_create_session",
                       "flashtool_destroy_session", "flashtool_enter_mode", "flashtool_env_set_log",
                       "flashtool_execute_command", "flashtool_get_last_error_msg", "flashtool_scan_device",
                       "flashtool_startup"}));
}
