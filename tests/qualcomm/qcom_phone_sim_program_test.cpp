// The simulated phone as a program: it prints the pseudo-terminal it serves, the tool's
// Sahara client reads its chip information there, a whole Flash runs against it, and
// SIGTERM ends it cleanly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "qualcomm/qcom_device_flasher.h"
#include "qualcomm/sahara_client.h"
#include "sim/sahara_table_client.h"
#include "support/bundle_resources.h"
#include "support/counting_sleep.h"
#include "support/external_tool.h"
#include "support/phone_program.h"
#include "support/qcom_session_fixture.h"
#include "support/session_config.h"

namespace {

// The program running with `args`; its pseudo-terminal is the first line it prints.
class SimProgram : public PhoneProgram {
 public:
  explicit SimProgram(const std::vector<std::string>& args) : PhoneProgram(QCOM_PHONE_SIM_PROGRAM, args) {}
};

TEST(QcomPhoneSimProgram, ServesSaharaOnThePrintedTerminalUntilTerminated) {
  SimProgram program({"--sahara-version", "3", "--serial", "0102030405060708"});
  const std::string path = program.Path();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  {
    CountingSleep sleeps;
    GlobalTiming().portReadTimeoutMs = 2000;  // the injected waits take no time: let it answer
    // Its first HELLO must have arrived before the port opens and discards it: one read
    // late would run into the HELLO that answers the RESET.
    const int watch = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watch, 0) << path;
    pollfd hello{watch, POLLIN, 0};
    EXPECT_EQ(::poll(&hello, 1, 5000), 1) << "no HELLO within 5 s";
    DeviceRecord device;
    device.devicePath = path;
    ComPort port;
    port.device = &device;
    port.timeouts = ComPortTimeouts();
    ASSERT_EQ(port.Open(), PORT_OK);
    ::close(watch);
    SaharaClient client;
    client.port = &port;
    SaharaChipInfo info;
    EXPECT_EQ(client.GetChipInfo(&info), SAHARA_OK);
    EXPECT_EQ(client.version, 3u);
    const uint8_t serial[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(info.serialNumber, serial, 8));
  }
  EXPECT_TRUE(program.Terminate());
}

// A client written from the packet table, not the tool's, gets the table's bytes back.
TEST(QcomPhoneSimProgram, AnswersATableClientWithTheTablesBytes) {
  SimProgram program({"--sahara-version", "3", "--serial", "0102030405060708"});
  ASSERT_EQ(program.Path().rfind("/dev/pts/", 0), 0u) << program.Path();
  const SaharaTableExchange exchange = ReadSerialNumberOver(program.Path(), 5000);
  ASSERT_TRUE(exchange.ok);
  std::vector<std::string> received;
  for (const auto& packet : exchange.received) received.push_back(HexOf(packet));
  EXPECT_EQ(received, (std::vector<std::string>{
                          "01000000" "30000000" "03000000" "01000000" "00040000" "00000000" +
                              std::string(48, '0'),
                          "0b000000" "08000000",
                          "0e000000" "10000000" "01000000" "08000000",
                          "0102030405060708"}));
  EXPECT_TRUE(program.Terminate());
}

// An eMMC phone, stray bytes sent to it first: it refuses them and says why on standard
// error, refuses the tool's UFS configuration the same way, and the Flash still runs.
TEST(QcomPhoneSimProgram, AWholeFlashRunsAgainstTheProgram) {
  QcomSessionEnvironment env;
  const QcomFirmware firmware = StandardFirmware();
  firmware.WriteVendorFolder(env.dir.Path() / "fw");
  ASSERT_TRUE(env.LoadVendorFolder(env.dir.Path() / "fw"));
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  const std::vector<uint8_t> programmer = BundleProgrammer(131, 0);  // 47113's Full programmer
  const std::string programmerPath = (env.dir.Path() / "programmer.elf").string();
  WriteFileBytes(programmerPath, programmer);
  const std::string lun0 = (env.dir.Path() / "lun0.bin").string();
  const std::string lun1 = (env.dir.Path() / "lun1.bin").string();
  SimProgram program({"--programmer", programmerPath, "--project", "47113", "--lun",
                      lun0 + ":" + std::to_string(kSimLunSectors[0]), "--lun",
                      lun1 + ":" + std::to_string(kSimLunSectors[1]), "--memory", "emmc", "--boot-delay-ms",
                      "20"});
  ASSERT_EQ(program.Path().rfind("/dev/pts/", 0), 0u);
  {
    SaharaTableTerminal stray(program.Path(), 5000);
    const std::string text = "<?xml version=\"1.0\" ?><data><nop /></data>";
    ASSERT_TRUE(stray.Send(std::vector<uint8_t>(text.begin(), text.end())));
    std::vector<std::vector<uint8_t>> received;
    ASSERT_TRUE(stray.Receive(16, &received));
    EXPECT_EQ(HexOf(received[0]), "04000000" "10000000" "0d000000" "01000000");  // END_IMAGE_TX, invalid command
  }

  RowRecorder row;
  QcomDeviceFlasher flasher(0, &row);
  DeviceRecord device;
  device.devicePath = program.Path();
  device.portName = "ttyUSB0";
  ASSERT_TRUE(flasher.PrepareRun(device, SessionPlan(), SessionShared()));
  ASSERT_EQ(flasher.StartFlashQcomDevice(), QCOM_SUCCESS) << ::testing::PrintToString(row.Texts());
  EXPECT_TRUE(program.Terminate());
  const std::string errors = program.Errors();
  EXPECT_NE(errors.find("qcom_phone_sim: refused a Sahara packet: unknown command 1836597052\n"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("qcom_phone_sim: refused a Firehose document: configure for UFS in pieces of 1048576 bytes: "
                        "this phone has EMMC"),
            std::string::npos)
      << errors;

  const std::vector<uint8_t> lunBytes[2] = {ReadFileBytes(lun0), ReadFileBytes(lun1)};
  for (const PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) {
    for (const ProgramNodeStruct& node : entry.ProgramNodes) {
      if (node.filename.empty() || !entry.Partition.FlashSelected) continue;
      const std::vector<uint8_t>& lun = lunBytes[NodeLun(node)];
      const std::string range(lun.begin() + static_cast<ptrdiff_t>(NodeOffset(node)),
                              lun.begin() + static_cast<ptrdiff_t>(NodeOffset(node) + NodeBytes(node)));
      EXPECT_EQ(range, FlashedRange(firmware, node)) << node.label;
    }
  }
}

}  // namespace
