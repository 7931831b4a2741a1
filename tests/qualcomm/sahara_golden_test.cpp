// The Sahara packets byte for byte, typed from the protocol's packet table: what the
// client sends and what it accepts. Fields are little-endian; blanks separate fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "qualcomm/sahara_client.h"
#include "support/counting_sleep.h"
#include "support/external_tool.h"
#include "support/scripted_serial_port.h"

namespace {

std::string Packed(std::string hex) {
  hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
  const std::vector<uint8_t> bytes = BytesOfHex(hex);
  return std::string(bytes.begin(), bytes.end());
}

// HELLO of a version-3 phone (version supported 1, command packets up to 0x400, image
// transfer mode), zero-filled to 48 bytes.
const char kHello[] =
    "01000000 30000000 03000000 01000000 00040000 00000000"
    "00000000 00000000 00000000 00000000 00000000 00000000";
const char kReset[] = "13000000 08000000";

class SaharaGolden : public ::testing::Test {
 protected:
  SaharaGolden() : script_(std::make_shared<ScriptedSerialPort::Script>()),
                   port_(std::make_unique<ScriptedSerialPort>(script_)) {
    client_.port = &port_;
  }
  void Device(const char* hex) { script_->reads.push_back({Packed(hex)}); }
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const std::string& write : script_->writes) sent.push_back(HexOf({write.begin(), write.end()}));
    return sent;
  }
  static std::string Hex(const char* typed) {
    const std::string packed = Packed(typed);
    return HexOf({packed.begin(), packed.end()});
  }

  CountingSleep sleeps_;
  std::shared_ptr<ScriptedSerialPort::Script> script_;
  ComPort port_;
  SaharaClient client_;
};

TEST_F(SaharaGolden, CommandModeReadsTheSerialNumber) {
  Device(kHello);
  Device("0b000000 08000000");                    // CMD_READY
  Device("0e000000 10000000 01000000 08000000");  // CMD_EXEC_RESP: client command 1, 8 bytes
  Device("efbeadde 01000000");                    // its data
  SaharaChipInfo info;
  ASSERT_EQ(client_.GetChipInfo(&info), SAHARA_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.serialNumber), 8), Packed("efbeadde 01000000"));
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        Hex(kReset),
                        // HELLO_RESP: version and version supported echoed, status 0, command
                        // mode, then the words 1 to 6.
                        Hex("02000000 30000000 03000000 01000000 00000000 03000000"
                            "01000000 02000000 03000000 04000000 05000000 06000000"),
                        Hex("0d000000 0c000000 01000000"),  // CMD_EXEC, client command 1
                        Hex("0f000000 0c000000 01000000"),  // CMD_EXEC_DATA, client command 1
                    }));
}

TEST_F(SaharaGolden, ImageTransferServesEachRangeAndEndsWithDone) {
  client_.programmer = {0x7F, 'E', 'L', 'F', 0x11, 0x22, 0x33, 0x44};
  client_.programmerSize = 8;
  Device(kHello);
  // READ_DATA_64: image id 13, offset 2, length 6; then offset 0, length 2.
  Device("12000000 20000000 0d00000000000000 0200000000000000 0600000000000000");
  Device("12000000 20000000 0d00000000000000 0000000000000000 0200000000000000");
  Device("04000000 10000000 0d000000 00000000");  // END_IMAGE_TX
  Device("06000000 0c000000 01000000");           // DONE_RESP, transfer complete
  ASSERT_EQ(client_.HelloAndSendImage(), SAHARA_OK);
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        Hex(kReset),
                        Hex("02000000 30000000 03000000 01000000 00000000 00000000"
                            "01000000 02000000 03000000 04000000 05000000 06000000"),
                        Hex("4c46 11223344"),
                        Hex("7f45"),
                        Hex("05000000 08000000"),  // DONE
                    }));
}

}  // namespace
