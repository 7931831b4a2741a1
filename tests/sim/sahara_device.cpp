#include "sim/sahara_device.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "sim/sahara_packets.h"

namespace {

using namespace sim_sahara;

constexpr uint32_t kWrongCommand = 0x7E;
constexpr uint64_t kProgrammerImageId = 13;
constexpr uint32_t kImageComplete = 1;  // DONE_RESP status
constexpr size_t kHeaderSize = 8;

bool Matches(SaharaPacketKind target, SaharaPacketKind kind) {
  return target == kind || (target == SaharaPacketKind::kEvery && kind != SaharaPacketKind::kNone);
}

// The length each host packet must declare; 0 for a command the phone does not know.
uint32_t HostPacketLength(uint32_t command) {
  switch (command) {
    case kResetStateMachine: return kResetLength;
    case kHelloResp: return kHelloRespLength;
    case kDone: return kDoneLength;
    case kCmdExec: return kCmdExecLength;
    case kCmdExecData: return kCmdExecDataLength;
    case kCmdSwitchMode: return kCmdSwitchModeLength;
    default: return 0;
  }
}

}  // namespace

SaharaDevice::SaharaDevice(const SaharaDeviceConfig& config, SimLink& link)
    : config_(config), link_(link) {}

SaharaDeviceReport SaharaDevice::Report() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return report_;
}

LinkStatus SaharaDevice::SendPacket(SaharaPacketKind kind, std::vector<uint8_t> packet) {
  const int nth = ++answersSent_[kind];
  const bool firstHello = kind == SaharaPacketKind::kHello && nth == 1;
  if (Matches(config_.lateAnswer, kind) && !firstHello &&
      (config_.lateAnswerOnly == 0 || config_.lateAnswerOnly == nth - (kind == SaharaPacketKind::kHello ? 1 : 0))) {
    if (LinkStatus status = link_.Pause(config_.lateAnswerMs); status != LinkStatus::kOk) {
      return status;
    }
  }
  if (Matches(config_.wrongCommand, kind)) packet[0] = static_cast<uint8_t>(kWrongCommand);
  if (Matches(config_.shortPacket, kind)) packet.resize(packet.size() - 4);
  return link_.Write(packet.data(), packet.size());
}

LinkStatus SaharaDevice::SendHello(uint32_t mode) {
  LinkStatus status = SendPacket(SaharaPacketKind::kHello, Hello(config_.version, config_.versionSupported, mode));
  std::lock_guard<std::mutex> lock(mutex_);
  ++report_.hellos;
  return status;
}

// The header first: a packet of an unknown command or with a length field other than its
// command's is refused at once, never waited for, so the bytes after it are read as the
// next packet (which a sound host sends only after the answer).
LinkStatus SaharaDevice::ReadHostPacket(std::vector<uint8_t>* packet) {
  if (config_.lateReadMs > 0 && link_.Pause(config_.lateReadMs) == LinkStatus::kStopped) return LinkStatus::kStopped;
  packet->assign(kHeaderSize, 0);
  if (LinkStatus status = link_.ReadExact(packet->data(), kHeaderSize, -1);
      status != LinkStatus::kOk) {
    return status;
  }
  const uint32_t length = HostPacketLength(U32(packet->data()));
  if (length == 0 || U32(packet->data() + 4) != length) return LinkStatus::kOk;
  packet->resize(length, 0);
  return link_.ReadExact(packet->data() + kHeaderSize, length - kHeaderSize,
                         config_.hostTimeoutMs);
}

// After a refusal the phone drops what the host sent (the rest of the transfer it
// refused, and whatever came after) until a reset: the reset's bytes, wherever they
// start, bring it back in step.
LinkStatus SaharaDevice::SkipToReset(std::vector<uint8_t>* packet) {
  const std::vector<uint8_t> reset = Words({kResetStateMachine, kResetLength});
  packet->clear();
  while (*packet != reset) {
    uint8_t byte = 0;
    if (LinkStatus status = link_.ReadExact(&byte, 1, -1); status != LinkStatus::kOk) return status;
    packet->push_back(byte);
    if (packet->size() > reset.size()) packet->erase(packet->begin());
  }
  return LinkStatus::kOk;
}

bool SaharaDevice::Run() {
  if (!config_.silent && SendHello(kModeImageTransfer) != LinkStatus::kOk) return false;
  std::vector<uint8_t> packet;
  while (true) {
    LinkStatus status = link_.WaitReadable(-1);
    if (status == LinkStatus::kStopped || status == LinkStatus::kHungUp) return false;
    takingPacket_ = true;
    status = awaitingReset_ ? SkipToReset(&packet) : ReadHostPacket(&packet);
    bool handedOver = false;
    if (status == LinkStatus::kOk && !config_.silent) status = HandlePacket(packet, &handedOver);
    takingPacket_ = false;
    if (status == LinkStatus::kStopped || status == LinkStatus::kHungUp) return false;
    if (handedOver) return true;
  }
}

LinkStatus SaharaDevice::Refuse(const std::string& reason, uint32_t status) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    report_.refused.push_back(reason);
    report_.refusalStatuses.push_back(status);
  }
  if (config_.onRefused) config_.onRefused(reason);
  commandMode_ = false;
  executed_.reset();
  imageEnded_ = false;
  awaitingReset_ = true;
  return SendPacket(SaharaPacketKind::kEndImageTx,
                    Words({kEndImageTx, 16, static_cast<uint32_t>(kProgrammerImageId), status}));
}

LinkStatus SaharaDevice::HandlePacket(const std::vector<uint8_t>& packet, bool* handedOver) {
  const uint32_t command = U32(packet.data());
  const uint32_t length = U32(packet.data() + 4);
  const uint32_t expected = HostPacketLength(command);
  if (expected == 0) return Refuse("unknown command " + std::to_string(command), kStatusInvalidCommand);
  if (length != expected)
    return Refuse("length " + std::to_string(length) + " for command " + std::to_string(command),
                  kStatusInvalidPacketSize);
  switch (command) {
    case kResetStateMachine: {
      std::lock_guard<std::mutex> lock(mutex_);
      ++report_.resets;
    }
      awaitingReset_ = false;
      commandMode_ = false;
      executed_.reset();
      imageEnded_ = false;
      return SendHello(kModeImageTransfer);
    case kHelloResp:
      return HandleHelloResponse(packet);
    case kCmdExec:
    case kCmdExecData:
      return ServeClientCommand(command, U32(packet.data() + kClientCommand));
    case kCmdSwitchMode:
      return SwitchMode(U32(packet.data() + kSwitchModeMode));
    case kDone: {
      if (!imageEnded_) return Refuse("DONE before END_IMAGE_TX", kStatusInvalidCommand);
      imageEnded_ = false;
      *handedOver = lastDoneStatus_ == kImageComplete;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        report_.handedOver = *handedOver;  // before the answer: the tool may look at once
      }
      return SendPacket(SaharaPacketKind::kDoneResp, Words({kDoneResp, 12, lastDoneStatus_}));
    }
    default:
      return Refuse("unexpected command", kStatusInvalidCommand);
  }
}

// From command mode only, to a mode the phone has: the new HELLO names it, and the host's
// HELLO_RESP then chooses as after any HELLO.
LinkStatus SaharaDevice::SwitchMode(uint32_t mode) {
  if (!commandMode_) return Refuse("mode switch outside command mode", kStatusInvalidModeSwitch);
  if (mode != kModeImageTransfer && mode != kModeCommand)
    return Refuse("switch to mode " + std::to_string(mode), kStatusInvalidModeSwitch);
  commandMode_ = false;
  executed_.reset();
  return SendHello(mode);
}

LinkStatus SaharaDevice::HandleHelloResponse(const std::vector<uint8_t>& packet) {
  if (U32(packet.data() + kHelloRespVersion) != config_.version ||
      U32(packet.data() + kHelloRespVersionSupported) != config_.versionSupported)
    return Refuse("HELLO_RESP with another version", kStatusProtocolMismatch);
  if (U32(packet.data() + kHelloRespStatus) != 0)
    return Refuse("HELLO_RESP with a status", kStatusInvalidHostProtocol);
  const uint32_t mode = U32(packet.data() + kHelloRespMode);
  if (mode == kModeCommand) {
    commandMode_ = true;
    return SendPacket(SaharaPacketKind::kCmdReady, Words({kCmdReady, 8}));
  }
  if (mode != kModeImageTransfer) return Refuse("HELLO_RESP with an unknown mode", kStatusInvalidHostMode);
  commandMode_ = false;
  return RunUpload();
}

LinkStatus SaharaDevice::ServeClientCommand(uint32_t command, uint32_t clientCommand) {
  if (!commandMode_) return Refuse("client command outside command mode", kStatusInvalidCommand);
  auto found = config_.clientData.find(clientCommand);
  if (found == config_.clientData.end())
    return Refuse("unknown client command", kStatusClientCommandUnsupported);
  // A phone of version 3 or later answers the serial number and the key hash only.
  if (config_.version >= 3 && clientCommand != 1 && clientCommand != 3)
    return Refuse("client command of an older version", kStatusClientCommandUnsupported);
  const std::vector<uint8_t>& data = found->second;
  if (command == kCmdExec) {
    executed_ = clientCommand;
    uint32_t named = config_.wrongClientCommand ? clientCommand + 1 : clientCommand;
    return SendPacket(SaharaPacketKind::kCmdExecResp,
                      Words({kCmdExecResp, 16, named, static_cast<uint32_t>(data.size())}));
  }
  if (executed_ != clientCommand)
    return Refuse("CMD_EXEC_DATA without CMD_EXEC", kStatusInvalidClientCommandData);
  executed_.reset();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    report_.clientCommands.push_back(clientCommand);
  }
  return link_.Write(data.data(), data.size());
}

// Asks for one range and stores what arrives at its offset. Bytes that arrived while no
// request was open are counted: the tool sent data nobody asked for.
LinkStatus SaharaDevice::Request(uint64_t offset, uint64_t length, std::vector<uint8_t>* image) {
  const size_t unasked = link_.Pending();
  if (unasked != 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    report_.unaskedBytes += unasked;
  }
  if (LinkStatus status = SendPacket(SaharaPacketKind::kReadData64, ReadData64(kProgrammerImageId, offset, length));
      status != LinkStatus::kOk) {
    return status;
  }
  std::vector<uint8_t> piece(length);
  if (LinkStatus status = link_.ReadExact(piece.data(), piece.size(), config_.hostTimeoutMs);
      status != LinkStatus::kOk) {
    return status;
  }
  if (image->size() < offset + length) image->resize(offset + length, 0);
  std::copy(piece.begin(), piece.end(), image->begin() + static_cast<ptrdiff_t>(offset));
  std::lock_guard<std::mutex> lock(mutex_);
  report_.receivedProgrammer = *image;
  return LinkStatus::kOk;
}

bool SaharaDevice::CheckImage(const std::vector<uint8_t>& image) const {
  static const uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
  if (image.size() < 4 || std::memcmp(image.data(), kElfMagic, 4) != 0) return false;
  return config_.expectedProgrammer.empty() || image == config_.expectedProgrammer;
}

// One upload: every piece in order, then END_IMAGE_TX. A transfer that breaks off leaves
// the device waiting for the tool's next packet, as a real one would.
LinkStatus SaharaDevice::RunUpload() {
  const uint64_t size = config_.expectedProgrammer.empty() ? config_.programmerSize
                                                           : config_.expectedProgrammer.size();
  uint64_t unaskedBefore;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++report_.transfers;
    report_.receivedProgrammer.clear();
    report_.programmerOk = false;
    unaskedBefore = report_.unaskedBytes;
  }
  lastDoneStatus_ = 0;
  std::vector<uint8_t> image;
  if (config_.beyondImageRequest) {
    // A sound tool refuses the request and sends nothing: back to waiting for packets.
    const auto& [offset, length] = *config_.beyondImageRequest;
    return SendPacket(SaharaPacketKind::kReadData64, ReadData64(kProgrammerImageId, offset, length));
  }
  for (uint64_t offset = 0; offset < size;) {
    const uint64_t length = std::min<uint64_t>(config_.pieceSize, size - offset);
    if (LinkStatus status = Request(offset, length, &image); status != LinkStatus::kOk) {
      return status == LinkStatus::kTimedOut ? LinkStatus::kOk : status;
    }
    offset += length;
  }
  bool ok = CheckImage(image);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ok = ok && report_.unaskedBytes == unaskedBefore;
    report_.programmerOk = ok;
  }
  lastDoneStatus_ = ok ? config_.doneStatus : 0;
  imageEnded_ = true;
  return SendPacket(SaharaPacketKind::kEndImageTx,
                    Words({kEndImageTx, 16, static_cast<uint32_t>(kProgrammerImageId), 0}));
}
