// The command documents handed to the vendor library, pinned by texts typed by hand.
#include "mediatek/da_xml_command.h"

#include <gtest/gtest.h>

#include <string>

#include "package/scatter_config.h"
#include "support/external_tool.h"
#include "support/temp_dir.h"

namespace {

const void* const kReply = reinterpret_cast<const void*>(uintptr_t{0x00007F12345678A0});
const void* const kData = reinterpret_cast<const void*>(uintptr_t{0x000055AB00C0FFE0});

// Only name, region and linear start are set; everything else keeps its default.
ScatterPartitionEntry Entry(const std::string& name, int32_t region, uint64_t start) {
  ScatterPartitionEntry e;
  e.partition_name = name;
  e.region = region;
  e.linear_start_addr = start;
  return e;
}

// xmllint --noout prints nothing and exits 0 only for a well-formed document, so the tests need
// xmllint installed; a failure prints the text.
void ExpectWellFormed(const std::string& text) {
  TempDir dir;
  const auto path = dir.WriteFile("command.xml", text);
  EXPECT_EQ(RunExternalTool({"xmllint", "--noout", path.string()}), 0) << text;
}

struct Golden {
  const char* name;
  std::string built;
  const char* expected;
};

// Partition commands print only the name, so boot's region 2 and start 0x8000 do not appear in
// them.
TEST(DaXmlCommand, EveryBuilderPrintsItsDocument) {
  const ScatterPartitionEntry boot = Entry("boot_a", 2, 0x8000);
  const Golden cases[] = {
      {"runtime parameters", MakeCmdSetRuntimeParameter(),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<da>\n"
       "    <version>1.1</version>\n"
       "    <command>CMD:SET-RUNTIME-PARAMETER</command>\n"
       "    <arg>\n"
       "        <checksum_level>NONE</checksum_level>\n"
       "        <battery_exist>AUTO-DETECT</battery_exist>\n"
       "        <da_log_level>INFO</da_log_level>\n"
       "        <log_channel>UART</log_channel>\n"
       "        <system_os>WINDOWS</system_os>\n"
       "    </arg>\n"
       "    <adv>\n"
       "        <initialize_dram>YES</initialize_dram>\n"
       "    </adv>\n"
       "</da>\n"},
      {"hardware information", MakeCmdGetHwInfo(kReply, 0x100000),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<da>\n"
       "    <version>1.0</version>\n"
       "    <command>CMD:GET-HW-INFO</command>\n"
       "    <arg>\n"
       "        <target_file>MEM://0x00007F12345678A0:0x100000</target_file>\n"
       "    </arg>\n"
       "</da>\n"},
      {"system property", MakeCmdGetSysProperty(kReply, 0x100000),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>1.0</version>\n"
       "    <command>CMD:GET-SYS-PROPERTY</command>\n    <arg>\n        <key>DA.SLA</key>\n"
       "        <target_file>MEM://0x00007F12345678A0:0x100000</target_file>\n    </arg>\n</da>\n"},
      {"storage life cycle", MakeCmdEmmcControl(kReply, 0x100000),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>1.0</version>\n"
       "    <command>CMD:EMMC-CONTROL</command>\n    <arg>\n        <function>LIFE-CYCLE-STATUS</function>\n"
       "        <target_file>MEM://0x00007F12345678A0:0x100000</target_file>\n    </arg>\n</da>\n"},
      {"partition table", MakeCmdReadPartitionTable(kReply, 0x100000),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>1.0</version>\n"
       "    <command>CMD:READ-PARTITION-TABLE</command>\n    <arg>\n"
       "        <target_file>MEM://0x00007F12345678A0:0x100000</target_file>\n    </arg>\n</da>\n"},
      {"reboot now", MakeCmdReboot(true),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>1.0</version>\n"
       "    <command>CMD:REBOOT</command>\n    <arg>\n        <action>IMMEDIATE</action>\n    </arg>\n</da>\n"},
      {"disconnect", MakeCmdReboot(false),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>1.0</version>\n"
       "    <command>CMD:REBOOT</command>\n    <arg>\n        <action>DISCONNECT</action>\n    </arg>\n</da>\n"},
      {"read partition to memory", MakeCmdReadPartition(boot, kData, 0x20000),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>1.0</version>\n"
       "    <command>CMD:READ-PARTITION</command>\n    <arg>\n        <partition>boot_a</partition>\n"
       "        <target_file>MEM://0x000055AB00C0FFE0:0x20000</target_file>\n    </arg>\n</da>\n"},
      {"read partition to a file", MakeCmdReadPartition(boot, nullptr, 0, "/tmp/rb/ReadBack_x_boot_a.bin"),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>1.0</version>\n"
       "    <command>CMD:READ-PARTITION</command>\n    <arg>\n        <partition>boot_a</partition>\n"
       "        <target_file>/tmp/rb/ReadBack_x_boot_a.bin</target_file>\n    </arg>\n</da>\n"},
      {"write partition", MakeCmdWritePartition(boot, kData, 0x12345),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>1.0</version>\n"
       "    <command>CMD:WRITE-PARTITION</command>\n    <arg>\n        <partition>boot_a</partition>\n"
       "        <source_file>MEM://0x000055AB00C0FFE0:0x12345</source_file>\n    </arg>\n</da>\n"},
      {"erase with an ampersand", MakeCmdErasePartition(Entry("a&b", 2, 0)),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>1.0</version>\n"
       "    <command>CMD:ERASE-PARTITION</command>\n    <arg>\n        <partition>a&amp;b</partition>\n"
       "    </arg>\n</da>\n"},
      {"read flash", MakeCmdReadFlash(Entry("x", 2, 0x1000), 4096, kData, 512),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>1.0</version>\n"
       "    <command>CMD:READ-FLASH</command>\n    <arg>\n        <partition>UFS-LUA2</partition>\n"
       "        <offset>0x2000</offset>\n        <length>0x200</length>\n"
       "        <target_file>MEM://0x000055AB00C0FFE0:0x200</target_file>\n    </arg>\n</da>\n"},
      {"write flash at zero", MakeCmdWriteFlash(Entry("x", 0, 0), 0, kData, 0x400000),
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n    <version>1.0</version>\n"
       "    <command>CMD:WRITE-FLASH</command>\n    <arg>\n        <partition>UFS-LUA0</partition>\n"
       "        <offset>0x0</offset>\n        <source_file>MEM://0x000055AB00C0FFE0:0x400000</source_file>\n"
       "    </arg>\n</da>\n"},
  };
  for (const Golden& c : cases) {
    // Exact text comparison pins spacing, indentation and the trailing newline, while
    // ExpectWellFormed catches escaping the comparison alone would miss, such as the partition
    // name "a&b" printed as a&amp;b.
    EXPECT_EQ(c.built, c.expected) << c.name;
    ExpectWellFormed(c.built);
  }
}

TEST(DaXmlCommand, MemReferenceCarriesTheWholePointerAndA64BitLength) {
  // The pointer is padded to 16 upper-case digits (0x10 gives 0x0000000000000010); the length is
  // not padded, and 0x123456789 shows that a length past 32 bits survives.
  EXPECT_EQ(MemBufferUri(reinterpret_cast<const void*>(uintptr_t{0xFFFF8000000012AB}), 0x123456789ull),
            "MEM://0xFFFF8000000012AB:0x123456789");
  EXPECT_EQ(MemBufferUri(reinterpret_cast<const void*>(uintptr_t{0x10}), 1), "MEM://0x0000000000000010:0x1");
}

TEST(DaXmlCommand, ALongReadBackPathIsNotCut) {
  // The path is over 300 characters and must appear whole inside target_file.
  const std::string path = "/tmp/" + std::string(300, 'p') + "/ReadBack_zv_boot_a.bin";
  const std::string text = MakeCmdReadPartition(Entry("boot_a", 2, 0), nullptr, 0, path);
  EXPECT_NE(text.find("<target_file>" + path + "</target_file>"), std::string::npos);
}

TEST(DaXmlCommand, HexAndPortTexts) {
  EXPECT_EQ(UInt64ToHexString(0), "0");
  EXPECT_EQ(UInt64ToHexString(0xFFFFFFFFFFFFFFFFull), "ffffffffffffffff");
  EXPECT_EQ(ComPortFilter(3), "COM://COM3");
  EXPECT_EQ(ComPortFilter(-1), "COM://");
}

}  // namespace
