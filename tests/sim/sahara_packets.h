#pragma once
// Sahara packets as the phone's boot ROM lays them out: little-endian 32-bit fields
// (64-bit in READ_DATA_64), the command id first and the packet's length in bytes
// second. Written from the protocol's packet table, independently of the tool.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace sim_sahara {

enum Command : uint32_t {
  kHello = 0x01,
  kHelloResp = 0x02,
  kEndImageTx = 0x04,
  kDone = 0x05,
  kDoneResp = 0x06,
  kCmdReady = 0x0B,
  kCmdSwitchMode = 0x0C,
  kCmdExec = 0x0D,
  kCmdExecResp = 0x0E,
  kCmdExecData = 0x0F,
  kReadData64 = 0x12,
  kResetStateMachine = 0x13,
};

enum Mode : uint32_t { kModeImageTransfer = 0, kModeCommand = 3 };

// The status an END_IMAGE_TX of a refusal carries: the boot ROM names the cause.
enum Status : uint32_t {
  kStatusSuccess = 0x00,
  kStatusInvalidCommand = 0x01,     // a command it does not know or does not expect now
  kStatusProtocolMismatch = 0x02,   // a HELLO_RESP of another version
  kStatusInvalidHostProtocol = 0x04,  // a HELLO_RESP that reports a status
  kStatusInvalidPacketSize = 0x05,  // a length field other than the command's size
  kStatusInvalidHostMode = 0x18,    // a HELLO_RESP in a mode it does not have
  kStatusInvalidModeSwitch = 0x1C,  // SWITCH_MODE outside command mode or to no such mode
  kStatusClientCommandUnsupported = 0x1F,  // CMD_EXEC of a client command it does not serve
  kStatusInvalidClientCommandData = 0x20,  // CMD_EXEC_DATA without its CMD_EXEC
};

// The size of each packet the host sends: a packet whose length field says otherwise is
// refused.
constexpr uint32_t kHelloRespLength = 48;
constexpr uint32_t kDoneLength = 8;
constexpr uint32_t kCmdExecLength = 12;
constexpr uint32_t kCmdExecDataLength = 12;
constexpr uint32_t kResetLength = 8;
constexpr uint32_t kCmdSwitchModeLength = 12;

// HELLO_RESP: command, length, version, version supported, status, mode, six words.
constexpr size_t kHelloRespVersion = 8;
constexpr size_t kHelloRespVersionSupported = 12;
constexpr size_t kHelloRespStatus = 16;
constexpr size_t kHelloRespMode = 20;
// CMD_EXEC and CMD_EXEC_DATA: command, length, client command.
constexpr size_t kClientCommand = 8;
// SWITCH_MODE: command, length, mode.
constexpr size_t kSwitchModeMode = 8;

inline uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Appends little-endian fields to a packet.
inline void Put32(std::vector<uint8_t>* packet, uint32_t value) {
  for (int i = 0; i < 4; ++i) packet->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void Put64(std::vector<uint8_t>* packet, uint64_t value) {
  Put32(packet, static_cast<uint32_t>(value));
  Put32(packet, static_cast<uint32_t>(value >> 32));
}

// HELLO: command, length 48, version, version supported, maximum command packet size,
// mode, then zeros to 48 bytes.
inline std::vector<uint8_t> Hello(uint32_t version, uint32_t versionSupported, uint32_t mode = kModeImageTransfer) {
  std::vector<uint8_t> packet;
  for (uint32_t field : {uint32_t(kHello), 48u, version, versionSupported, 0x400u, mode})
    Put32(&packet, field);
  packet.resize(48, 0);
  return packet;
}

// READ_DATA_64: command, length 32, image id, offset, length (the last three 64-bit).
inline std::vector<uint8_t> ReadData64(uint64_t imageId, uint64_t offset, uint64_t length) {
  std::vector<uint8_t> packet;
  Put32(&packet, kReadData64);
  Put32(&packet, 32);
  Put64(&packet, imageId);
  Put64(&packet, offset);
  Put64(&packet, length);
  return packet;
}

// Packets of 32-bit fields only: CMD_READY, CMD_EXEC_RESP, END_IMAGE_TX, DONE_RESP.
inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> fields) {
  std::vector<uint8_t> packet;
  for (uint32_t field : fields) Put32(&packet, field);
  return packet;
}

}  // namespace sim_sahara
