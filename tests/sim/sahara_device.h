#pragma once
// The Sahara side of the simulated Qualcomm phone: HELLO, the state-machine reset,
// command mode (client commands with configurable data) and the programmer upload,
// requested with READ_DATA_64 in pieces of a configurable size, with fault switches.
// Like a boot ROM it refuses (counts, and ends with an END_IMAGE_TX whose status names the
// cause, then waits for a reset) what it does not expect: a HELLO_RESP with another
// version or a status, a packet whose length field is not its command's size (bytes a
// host sent beyond a requested range are read as such a packet), an unknown command or
// client command, a client command other than 1 and 3 on a phone of version 3 or later,
// CMD_EXEC_DATA without CMD_EXEC, a mode switch outside command mode or to a mode it does
// not have, DONE before END_IMAGE_TX. One USB transfer is one packet to a phone: after a
// refusal it drops what the host sends until a reset, which finds it in step again. In command mode it switches modes on SWITCH_MODE, answering with a
// HELLO in the mode asked for.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_link.h"

// The device's packets, to aim a fault at one kind of them.
enum class SaharaPacketKind {
  kNone,
  kEvery,
  kHello,
  kCmdReady,
  kCmdExecResp,
  kReadData64,
  kEndImageTx,
  kDoneResp,
};

struct SaharaDeviceConfig {
  uint32_t version = 2;
  uint32_t versionSupported = 1;
  // Data of each client command (commands without an entry answer with no data).
  std::map<uint32_t, std::vector<uint8_t>> clientData = {
      {1, {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00}},
      {2, std::vector<uint8_t>(32, 0x22)},
      {3, std::vector<uint8_t>(32, 0x33)},  // the hash of the OEM's public key
      {7, std::vector<uint8_t>(32, 0x77)},
  };
  // The programmer the device expects; when empty, it asks for programmerSize bytes and
  // checks only the ELF magic.
  std::vector<uint8_t> expectedProgrammer;
  uint64_t programmerSize = 0;
  uint32_t pieceSize = 4096;  // bytes per READ_DATA_64
  uint32_t doneStatus = 1;    // DONE_RESP status of an upload that checked out (else 0)
  int hostTimeoutMs = 5000;   // how long the device waits for the rest of a host packet
  // Told why each refused packet was refused (the standalone program logs it).
  std::function<void(const std::string&)> onRefused;

  // Faults.
  bool silent = false;  // reads everything, never answers
  SaharaPacketKind lateAnswer = SaharaPacketKind::kNone;
  int lateAnswerMs = 0;  // pause before each answer of the kind above (never the first HELLO)
  int lateAnswerOnly = 0;  // when > 0, only the n-th answer of that kind is late
  int lateReadMs = 0;  // a busy phone: the pause before it looks at each host packet
  SaharaPacketKind shortPacket = SaharaPacketKind::kNone;  // last 4 bytes never sent
  SaharaPacketKind wrongCommand = SaharaPacketKind::kNone;  // command id replaced
  bool wrongClientCommand = false;  // CMD_EXEC_RESP names another client command
  // The first READ_DATA_64 asks for this (offset, length) instead.
  std::optional<std::pair<uint64_t, uint64_t>> beyondImageRequest;
};

// What the device saw, for tests to check.
struct SaharaDeviceReport {
  int hellos = 0;  // HELLO packets sent, the first one at start
  int resets = 0;
  int transfers = 0;                      // uploads started (HELLO_RESP in image mode)
  std::vector<uint32_t> clientCommands;   // CMD_EXEC_DATA served, in order
  std::vector<uint8_t> receivedProgrammer;  // bytes of the last upload, by offset
  uint64_t unaskedBytes = 0;  // bytes that arrived while no request was open
  std::vector<std::string> refused;  // why each refused packet was refused
  std::vector<uint32_t> refusalStatuses;  // the END_IMAGE_TX status of each
  bool programmerOk = false;  // the last upload had the ELF magic and the expected bytes
  bool handedOver = false;    // DONE answered with status 1
};

class SaharaDevice {
 public:
  SaharaDevice(const SaharaDeviceConfig& config, SimLink& link);

  // Runs until the upload is done and DONE is answered with status 1 (true), or until
  // the link is stopped or hung up (false).
  bool Run();
  SaharaDeviceReport Report() const;
  // True from the moment the host's next packet is there to be read until it is answered
  // (any thread may ask): a reset being taken is owed its HELLO before its bytes are read.
  bool TakingPacket() const { return takingPacket_; }

 private:
  LinkStatus SendPacket(SaharaPacketKind kind, std::vector<uint8_t> packet);
  LinkStatus SendHello(uint32_t mode);  // a HELLO naming the mode the phone is in
  // Records why, forgets the mode, ends with the protocol's error end of that status and
  // drops what else the host sent.
  LinkStatus Refuse(const std::string& reason, uint32_t status);
  LinkStatus SwitchMode(uint32_t mode);
  LinkStatus HandleHelloResponse(const std::vector<uint8_t>& packet);
  LinkStatus ReadHostPacket(std::vector<uint8_t>* packet);
  LinkStatus SkipToReset(std::vector<uint8_t>* packet);
  LinkStatus HandlePacket(const std::vector<uint8_t>& packet, bool* handedOver);
  LinkStatus RunUpload();
  LinkStatus Request(uint64_t offset, uint64_t length, std::vector<uint8_t>* image);
  LinkStatus ServeClientCommand(uint32_t command, uint32_t clientCommand);
  bool CheckImage(const std::vector<uint8_t>& image) const;

  const SaharaDeviceConfig& config_;
  SimLink& link_;
  mutable std::mutex mutex_;
  SaharaDeviceReport report_;
  uint32_t lastDoneStatus_ = 0;
  std::map<SaharaPacketKind, int> answersSent_;
  bool commandMode_ = false;
  std::optional<uint32_t> executed_;  // the client command of the last CMD_EXEC
  bool imageEnded_ = false;           // END_IMAGE_TX sent, DONE expected
  bool awaitingReset_ = false;        // a packet was refused: nothing but a reset is read
  std::atomic<bool> takingPacket_{false};
};
