#pragma once
// The host side of Sahara for one device slot: restarts the device's state machine, reads
// the chip information in command mode and uploads the device programmer. Every operation
// logs its failures with its own name and returns a SaharaResult.
#include <cstdint>
#include <vector>

#include "qualcomm/com_port.h"
#include "qualcomm/sahara_protocol.h"

enum SaharaResult : int32_t {
  SAHARA_OK = 0,
  SAHARA_BAD_ARGUMENT = 2,
  SAHARA_NO_PORT = 4,
  SAHARA_READ_FAILED = 5,
  SAHARA_WRITE_FAILED = 6,
  SAHARA_NO_ELF_HEADER = 7,
  SAHARA_NO_HELLO = 8,
  SAHARA_RESET_FAILED = 9,
  SAHARA_NO_CMD_READY = 10,
  SAHARA_NOT_EXEC_RESPONSE = 11,
  SAHARA_EXEC_COMMAND_MISMATCH = 12,
  SAHARA_EXEC_DATA_TOO_LONG = 13,
  SAHARA_CHIP_INFO_FAILED = 14,
  SAHARA_REQUEST_BEYOND_IMAGE = 15,
  SAHARA_END_OF_IMAGE_FAILED = 16,
  SAHARA_NO_DONE_RESPONSE = 17,
  SAHARA_TRANSFER_INCOMPLETE = 18,
};

// The chip information of command mode, by client command.
struct SaharaChipInfo {
  uint8_t serialNumber[8] = {};  // client command 1
  uint8_t command2Data[32] = {};
  uint8_t command7Data[32] = {};
};
static_assert(sizeof(SaharaChipInfo) == 72);

class SaharaClient {
 public:
  SaharaClient();

  // Restarts the device's state machine and takes its HELLO (retryCount attempts).
  SaharaResult ResetStateMachine();
  // Command mode: fills `info` (client command 1; also 2 and 7 up to version 2).
  SaharaResult GetChipInfo(SaharaChipInfo* info);
  // Executes one client command and reads its data into buffer.
  SaharaResult GetCmdExEInfo(uint32_t clientCommand, uint8_t* buffer, uint32_t size);
  // Image-transfer mode: uploads the first programmerSize bytes of programmer.
  SaharaResult HelloAndSendImage();

  uint32_t version = 0;           // from the device's last HELLO
  uint32_t versionSupported = 0;  // from the device's last HELLO
  ComPort* port = nullptr;        // not owned
  int32_t retryCount = 5;
  uint32_t maxProgrammerSize = 0x200000;
  std::vector<uint8_t> programmer;  // the run's programmer (at most maxProgrammerSize bytes); empty between runs
  uint32_t programmerSize = 0;
  SaharaPacketLengths packetLengths;

 private:
  struct Packet;
  SaharaResult Send(const char* op, const uint8_t* data, size_t size);
  SaharaResult SendHelloResponse(const char* op, uint32_t mode);
  SaharaResult SendCommand(const char* op, uint32_t command, uint32_t length);
  SaharaResult SendClientCommand(const char* op, uint32_t command, uint32_t length,
                                 uint32_t clientCommand);
  SaharaResult ReadPacket(const char* op, size_t length, int64_t firstByteDeadline,
                          Packet* packet);
  SaharaResult ReadData(const char* op, uint8_t* buffer, size_t size);
  SaharaResult ResetAttempt(const char* op);
  SaharaResult TransferImage(const char* op);
  SaharaResult ServeReadRequest(const char* op, uint64_t offset, uint64_t length);
  SaharaResult FinishTransfer(const char* op, uint32_t* status);
  bool HasPort(const char* op) const;
};
