#pragma once
// Sahara packets: little-endian u32 fields (u64 in READ_DATA_64), command first, then the
// packet's length in bytes.
#include <cstddef>
#include <cstdint>

enum SaharaCommand : uint32_t {
  SAHARA_HELLO = 0x01,
  SAHARA_HELLO_RESP = 0x02,
  SAHARA_END_IMAGE_TX = 0x04,
  SAHARA_DONE = 0x05,
  SAHARA_DONE_RESP = 0x06,
  SAHARA_CMD_READY = 0x0B,
  SAHARA_CMD_EXEC = 0x0D,
  SAHARA_CMD_EXEC_RESP = 0x0E,
  SAHARA_CMD_EXEC_DATA = 0x0F,
  SAHARA_READ_DATA_64 = 0x12,
  SAHARA_RESET_STATE_MACHINE = 0x13,
};

enum SaharaMode : uint32_t {
  SAHARA_MODE_IMAGE_TX = 0,
  SAHARA_MODE_COMMAND = 3,
};

// The length used for each packet kind, in bytes.
struct SaharaPacketLengths {
  uint32_t reset = 8;
  uint32_t hello = 48;  // HELLO and HELLO_RESP
  uint32_t cmdReady = 8;
  uint32_t readData64 = 32;
  uint32_t endImageTx = 16;
  uint32_t done = 8;
  uint32_t doneResp = 12;
  uint32_t cmdExec = 12;
  uint32_t cmdExecResp = 16;
  uint32_t cmdExecData = 12;
};

// Byte offsets of the fields after command (0) and length (4).
constexpr size_t kSaharaHeaderSize = 8;
constexpr size_t kHelloVersion = 8;
constexpr size_t kHelloVersionSupported = 12;
constexpr size_t kHelloRespStatus = 16;
constexpr size_t kHelloRespMode = 20;
constexpr size_t kHelloRespReserved = 24;  // six u32 after the mode
constexpr size_t kReadData64ImageId = 8;
constexpr size_t kReadData64Offset = 16;
constexpr size_t kReadData64Length = 24;
constexpr size_t kEndImageTxImageId = 8;
constexpr size_t kEndImageTxStatus = 12;
constexpr size_t kDoneRespStatus = 8;
constexpr size_t kCmdExecClientCommand = 8;  // also CMD_EXEC_RESP and CMD_EXEC_DATA
constexpr size_t kCmdExecRespDataLength = 12;

constexpr uint32_t kSaharaImageComplete = 1;  // DONE_RESP status

inline uint32_t SaharaGetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t SaharaGetU64(const uint8_t* p) {
  return uint64_t(SaharaGetU32(p)) | uint64_t(SaharaGetU32(p + 4)) << 32;
}

inline void SaharaPutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void SaharaPutU64(uint8_t* p, uint64_t v) {
  SaharaPutU32(p, static_cast<uint32_t>(v));
  SaharaPutU32(p + 4, static_cast<uint32_t>(v >> 32));
}
