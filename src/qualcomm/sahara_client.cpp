/*
 * Drives the host side of the Sahara protocol over a port. A reset-and-HELLO handshake is followed
 * either by command mode, which fetches chip information by client command, or by image mode,
 * which serves the device's READ_DATA_64 requests from the programmer buffer until END_IMAGE_TX
 * and then DONE. Outgoing packets start with a 32-bit command and length, and replies come through
 * ReadPacket, which keeps only whole packets that arrive within the GlobalTiming Sahara wait.
 * ResetAttempt stores version and versionSupported from the device's HELLO. SendHelloResponse
 * echoes them back, and GetChipInfo uses version to choose which client commands to send.
 */
#include "qualcomm/sahara_client.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "core/base/logger.h"
#include "core/base/timing.h"

// One packet as received. A packet counts only when it arrived whole: a device that
// pauses or stops mid-packet yields an empty packet, never a mix of old and new bytes.
struct SaharaClient::Packet {
  // Replies longer than 64 bytes are cut to this size by ReadPacket's clamp.
  uint8_t bytes[64] = {};
  size_t size = 0;

  // minSize must cover every field the caller reads next. For example, Is(SAHARA_CMD_EXEC_RESP,
  // kCmdExecRespDataLength + 4) proves that the data-length word arrived.
  bool Is(uint32_t command, size_t minSize) const {
    return size >= kSaharaHeaderSize && size >= minSize && SaharaGetU32(bytes) == command;
  }
  // The offset is not checked here; callers rely on a prior Is with a large enough minSize.
  uint32_t U32(size_t offset) const { return SaharaGetU32(bytes + offset); }
  uint64_t U64(size_t offset) const { return SaharaGetU64(bytes + offset); }
};

namespace {

// The wait is read on every call, so a change to the timing setting applies from the next wait on.
int64_t WaitMs() { return GlobalTiming().saharaWaitMs; }

void LogReadFailed(const char* op, int portResult) {
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara Read from Comm Port Failed, PortResult: %d\n", op,
                   portResult);
}

}  // namespace

// The programmer buffer is filled per run: an idle slot holds none.
SaharaClient::SaharaClient() = default;

bool SaharaClient::HasPort(const char* op) const {
  if (port != nullptr) return true;
  GlobalLogger.Log(LOG_LEVEL_ERROR,
                   "[%s] Error, Connection Port not found (should init Connection Port first)\n",
                   op);
  return false;
}

// Any port result other than PORT_OK becomes SAHARA_WRITE_FAILED.
SaharaResult SaharaClient::Send(const char* op, const uint8_t* data, size_t size) {
  size_t written = 0;
  PortResult result = port->Write(data, size, &written);
  if (result == PORT_OK) return SAHARA_OK;
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara Write to Comm Port Failed, PortResult: %d\n", op,
                   result);
  return SAHARA_WRITE_FAILED;
}

SaharaResult SaharaClient::SendCommand(const char* op, uint32_t command, uint32_t length) {
  // The buffer is never smaller than the header, so both header words fit even when length is
  // smaller, but only length bytes are sent.
  std::vector<uint8_t> packet(std::max<size_t>(length, kSaharaHeaderSize), 0);
  SaharaPutU32(packet.data(), command);
  SaharaPutU32(packet.data() + 4, length);
  return Send(op, packet.data(), length);
}

SaharaResult SaharaClient::SendClientCommand(const char* op, uint32_t command, uint32_t length,
                                             uint32_t clientCommand) {
  // The buffer always has room for the client command word, whatever length says.
  std::vector<uint8_t> packet(std::max<size_t>(length, kCmdExecClientCommand + 4), 0);
  SaharaPutU32(packet.data(), command);
  SaharaPutU32(packet.data() + 4, length);
  SaharaPutU32(packet.data() + kCmdExecClientCommand, clientCommand);
  return Send(op, packet.data(), length);
}

SaharaResult SaharaClient::SendHelloResponse(const char* op, uint32_t mode) {
  const uint32_t length = packetLengths.hello;
  // The buffer is sized to hold the six reserved words even if the configured hello length is
  // shorter.
  std::vector<uint8_t> packet(std::max<size_t>(length, kHelloRespReserved + 24), 0);
  SaharaPutU32(packet.data(), SAHARA_HELLO_RESP);
  SaharaPutU32(packet.data() + 4, length);
  SaharaPutU32(packet.data() + kHelloVersion, version);
  SaharaPutU32(packet.data() + kHelloVersionSupported, versionSupported);
  SaharaPutU32(packet.data() + kHelloRespStatus, 0);
  SaharaPutU32(packet.data() + kHelloRespMode, mode);
  for (uint32_t i = 0; i < 6; ++i) {
    SaharaPutU32(packet.data() + kHelloRespReserved + 4 * i, i + 1);
  }
  return Send(op, packet.data(), length);
}

// Gathers one packet: its header, then the rest of the length it declares (at most
// `length` bytes). Waiting for the first byte ends at firstByteDeadline; a packet that
// has begun has the Sahara wait to arrive whole.
SaharaResult SaharaClient::ReadPacket(const char* op, size_t length, int64_t firstByteDeadline,
                                      Packet* packet) {
  // Resetting the size first means every early return, even with SAHARA_OK, leaves an empty packet
  // that fails Is.
  packet->size = 0;
  // For example, a length of 0 becomes the header size and a length of 100 becomes 64.
  length = std::clamp(length, kSaharaHeaderSize, sizeof(packet->bytes));
  size_t want = kSaharaHeaderSize;
  size_t got = 0;
  int64_t deadline = firstByteDeadline;
  while (got < want) {
    size_t n = 0;
    PortResult result = port->Read(packet->bytes + got, want - got, &n);
    if (result != PORT_OK) {
      LogReadFailed(op, result);
      return SAHARA_READ_FAILED;
    }
    if (n == 0) {
      // A timeout before the first byte or in the middle of a packet returns OK with an empty
      // packet. Only a port error returns a failure.
      if (SteadyNowMs() >= deadline) return SAHARA_OK;  // nothing whole arrived
      continue;
    }
    // The first bytes replace the caller's deadline with now plus one Sahara wait, and that
    // deadline then covers the rest of the packet.
    if (got == 0) deadline = SteadyNowMs() + WaitMs();
    got += n;
    if (want == kSaharaHeaderSize && got == want) {
      // Once the header is in, the declared length is clamped between the header size and length.
      // For example, with length 64, a declared 48 reads 48 bytes, 200 reads 64, and 4 ends the
      // read at the header.
      want = std::clamp<size_t>(packet->U32(4), kSaharaHeaderSize, length);
    }
  }
  packet->size = got;
  return SAHARA_OK;
}

// Gathers exactly `size` bytes of command data within the Sahara wait.
SaharaResult SaharaClient::ReadData(const char* op, uint8_t* buffer, size_t size) {
  // One deadline covers the whole transfer; it is not renewed per chunk.
  const int64_t deadline = SteadyNowMs() + WaitMs();
  size_t got = 0;
  while (got < size) {
    size_t n = 0;
    PortResult result = port->Read(buffer + got, size - got, &n);
    // A timeout is logged and returned as a read failure, just like a port error.
    if (result != PORT_OK || (n == 0 && SteadyNowMs() >= deadline)) {
      LogReadFailed(op, result);
      return SAHARA_READ_FAILED;
    }
    got += n;
  }
  return SAHARA_OK;
}

SaharaResult SaharaClient::ResetAttempt(const char* op) {
  if (SaharaResult r = SendCommand(op, SAHARA_RESET_STATE_MACHINE, packetLengths.reset)) return r;
  // The device gets one full wait to send its HELLO, so the read below can use a deadline that has
  // already passed.
  SleepMs(WaitMs());
  Packet hello;
  // The device had the whole wait to say HELLO: one read decides whether it began.
  if (SaharaResult r = ReadPacket(op, packetLengths.hello, SteadyNowMs(), &hello)) return r;
  // The minimum size guarantees that the versionSupported word read below was received.
  if (!hello.Is(SAHARA_HELLO, kHelloVersionSupported + 4)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara Get Hello Command Failed\n", op);
    return SAHARA_NO_HELLO;
  }
  version = hello.U32(kHelloVersion);
  versionSupported = hello.U32(kHelloVersionSupported);
  return SAHARA_OK;
}

SaharaResult SaharaClient::ResetStateMachine() {
  const char* op = "ResetStateMachine";
  if (!HasPort(op)) return SAHARA_NO_PORT;
  // A write failure returns at once; only read failures and a missing HELLO are retried. With
  // retryCount 3 there are three attempts, and with 0 or less there is still one.
  for (int32_t attemptsLeft = retryCount;;) {
    SaharaResult result = ResetAttempt(op);
    if (result == SAHARA_OK || result == SAHARA_WRITE_FAILED) return result;
    if (--attemptsLeft <= 0) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Retry Done\n", op);
      return result;
    }
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Retry: %d\n", op, attemptsLeft);
  }
}

SaharaResult SaharaClient::GetChipInfo(SaharaChipInfo* info) {
  const char* op = "GetChipInfo";
  if (info == nullptr) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara Get invalid argument\n", op);
    return SAHARA_BAD_ARGUMENT;
  }
  if (!HasPort(op)) return SAHARA_NO_PORT;
  // Any specific reset error is reported here as SAHARA_RESET_FAILED.
  if (ResetStateMachine() != SAHARA_OK) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara Reset State Machine Fail, SaharaResult: %d\n",
                     op, SAHARA_RESET_FAILED);
    return SAHARA_RESET_FAILED;
  }
  if (SaharaResult r = SendHelloResponse(op, SAHARA_MODE_COMMAND)) return r;
  Packet ready;
  if (SaharaResult r = ReadPacket(op, packetLengths.cmdReady, SteadyNowMs() + WaitMs(), &ready)) {
    return r;
  }
  if (!ready.Is(SAHARA_CMD_READY, kSaharaHeaderSize)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara Get Command Ready Failed\n", op);
    return SAHARA_NO_CMD_READY;
  }
  // Short-circuiting means a failure on command 2 stops command 7 from being sent.
  bool failed = GetCmdExEInfo(1, info->serialNumber, sizeof(info->serialNumber)) != SAHARA_OK;
  if (!failed && version <= 2) {
    failed = GetCmdExEInfo(2, info->command2Data, sizeof(info->command2Data)) != SAHARA_OK ||
             GetCmdExEInfo(7, info->command7Data, sizeof(info->command7Data)) != SAHARA_OK;
  }
  if (failed) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara Get Command Execute Information Failed\n", op);
    return SAHARA_CHIP_INFO_FAILED;
  }
  return SAHARA_OK;
}

// Sends CMD_EXEC, expects a CMD_EXEC_RESP echoing the client command with a data length, sends
// CMD_EXEC_DATA, and then reads exactly that many raw bytes into buffer.
SaharaResult SaharaClient::GetCmdExEInfo(uint32_t clientCommand, uint8_t* buffer, uint32_t size) {
  const char* op = "GetCmdExEInfo";
  if (buffer == nullptr || size == 0) {
    GlobalLogger.Log(LOG_LEVEL_ERROR,
                     "[%s] Sahara Get invalid argument, Info: %" PRIxPTR ", size: %ld", op,
                     reinterpret_cast<uintptr_t>(buffer), static_cast<long>(size));
    return SAHARA_BAD_ARGUMENT;
  }
  if (!HasPort(op)) return SAHARA_NO_PORT;
  if (SaharaResult r =
          SendClientCommand(op, SAHARA_CMD_EXEC, packetLengths.cmdExec, clientCommand)) {
    return r;
  }
  Packet response;
  if (SaharaResult r =
          ReadPacket(op, packetLengths.cmdExecResp, SteadyNowMs() + WaitMs(), &response)) {
    return r;
  }
  if (!response.Is(SAHARA_CMD_EXEC_RESP, kCmdExecRespDataLength + 4)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara Get Command Execute Response Failed\n", op);
    return SAHARA_NOT_EXEC_RESPONSE;
  }
  if (response.U32(kCmdExecClientCommand) != clientCommand) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Command Execute Response Client Command not match\n",
                     op);
    return SAHARA_EXEC_COMMAND_MISMATCH;
  }
  const uint32_t dataLength = response.U32(kCmdExecRespDataLength);
  // The length is checked before CMD_EXEC_DATA is sent, so a reply too long for buffer is never
  // requested. A length of 0 reads nothing and succeeds.
  if (dataLength > size) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Command Execute Response buffer size no enough\n", op);
    return SAHARA_EXEC_DATA_TOO_LONG;
  }
  if (SaharaResult r =
          SendClientCommand(op, SAHARA_CMD_EXEC_DATA, packetLengths.cmdExecData, clientCommand)) {
    return r;
  }
  return ReadData(op, buffer, dataLength);
}

// Serves one READ_DATA_64 request from the programmer, after checking that the whole
// range lies inside it (checked without a sum that could wrap).
SaharaResult SaharaClient::ServeReadRequest(const char* op, uint64_t offset, uint64_t length) {
  // Requests are bounded by the smaller of the declared programmer size and the bytes actually
  // held.
  const uint64_t size = std::min<uint64_t>(programmerSize, programmer.size());
  // For example, with size 1000, offset 900 and length 200, 900 > 800 rejects the request. An
  // offset + length sum near 2^64 could wrap past the bound instead.
  if (length > size || offset > size - length) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara need overflow DP size \n", op);
    return SAHARA_REQUEST_BEYOND_IMAGE;
  }
  return Send(op, programmer.data() + offset, static_cast<size_t>(length));
}

// Serves the device's requests until it reports the end of the image. Only requests
// that arrived whole are served, each once.
SaharaResult SaharaClient::TransferImage(const char* op) {
  const int64_t start = SteadyNowMs();
  while (true) {
    Packet request;
    if (SaharaResult r =
            ReadPacket(op, packetLengths.readData64, SteadyNowMs() + WaitMs(), &request)) {
      return r;
    }
    // END_IMAGE_TX is accepted at any point, even before any data was served.
    if (request.Is(SAHARA_END_IMAGE_TX, kSaharaHeaderSize)) return SAHARA_OK;
    if (request.Is(SAHARA_READ_DATA_64, kReadData64Length + 8)) {
      SaharaResult r =
          ServeReadRequest(op, request.U64(kReadData64Offset), request.U64(kReadData64Length));
      if (r != SAHARA_OK) return r;
      // Another request is awaited only while less than one Sahara wait has passed since the
      // transfer began. After that, even a served request ends in SAHARA_END_OF_IMAGE_FAILED, as
      // does an empty or unexpected packet.
      if (SteadyNowMs() - start < WaitMs()) continue;
    }
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara Get End Of Image Transfer Failed\n", op);
    return SAHARA_END_OF_IMAGE_FAILED;
  }
}

SaharaResult SaharaClient::FinishTransfer(const char* op, uint32_t* status) {
  // The status is written only when a DONE_RESP of full size arrived.
  if (SaharaResult r = SendCommand(op, SAHARA_DONE, packetLengths.done)) return r;
  Packet response;
  if (SaharaResult r =
          ReadPacket(op, packetLengths.doneResp, SteadyNowMs() + WaitMs(), &response)) {
    return r;
  }
  if (!response.Is(SAHARA_DONE_RESP, kDoneRespStatus + 4)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara Get Done Response Failed\n", op);
    return SAHARA_NO_DONE_RESPONSE;
  }
  *status = response.U32(kDoneRespStatus);
  return SAHARA_OK;
}

// Checks that the programmer starts with the ELF magic before touching the port. Each attempt runs
// a reset, HELLO_RESP in image mode, the transfer, and DONE.
SaharaResult SaharaClient::HelloAndSendImage() {
  const char* op = "HelloAndSendImage";
  static const uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
  if (programmer.size() < 4 || std::memcmp(programmer.data(), kElfMagic, 4) != 0) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara do not have correct DP Header\n", op);
    return SAHARA_NO_ELF_HEADER;
  }
  if (!HasPort(op)) return SAHARA_NO_PORT;
  for (int32_t attemptsLeft = retryCount;;) {
    if (SaharaResult r = ResetStateMachine()) {
      GlobalLogger.Log(LOG_LEVEL_ERROR,
                       "[%s] Sahara Reset State Machine Fail, SaharaResult: %d\n", op, r);
      return SAHARA_RESET_FAILED;
    }
    if (SaharaResult r = SendHelloResponse(op, SAHARA_MODE_IMAGE_TX)) return r;
    if (SaharaResult r = TransferImage(op)) return r;
    uint32_t status = 0;
    if (SaharaResult r = FinishTransfer(op, &status)) return r;
    // Only a completed status returns success. Any other status leads to a whole new attempt,
    // starting from the reset.
    if (status == kSaharaImageComplete) return SAHARA_OK;
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sahara transfer DP Image Failed\n", op);
    if (--attemptsLeft <= 0) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Retry Done\n", op);
      return SAHARA_TRANSFER_INCOMPLETE;
    }
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Retry: %d\n", op, attemptsLeft);
  }
}
