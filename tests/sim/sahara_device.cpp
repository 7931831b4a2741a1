#include "sim/sahara_device.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "qualcomm/sahara_protocol.h"

namespace {

constexpr uint32_t kWrongCommand = 0x7E;
constexpr uint64_t kProgrammerImageId = 13;

std::vector<uint8_t> U32Packet(std::initializer_list<uint32_t> fields) {
  std::vector<uint8_t> packet(fields.size() * 4);
  size_t at = 0;
  for (uint32_t field : fields) {
    SaharaPutU32(packet.data() + at, field);
    at += 4;
  }
  return packet;
}

std::vector<uint8_t> ReadRequest(uint64_t offset, uint64_t length) {
  std::vector<uint8_t> request(32, 0);
  SaharaPutU32(request.data(), SAHARA_READ_DATA_64);
  SaharaPutU32(request.data() + 4, 32);
  SaharaPutU64(request.data() + kReadData64ImageId, kProgrammerImageId);
  SaharaPutU64(request.data() + kReadData64Offset, offset);
  SaharaPutU64(request.data() + kReadData64Length, length);
  return request;
}

bool Matches(SaharaPacketKind target, SaharaPacketKind kind) {
  return target == kind || (target == SaharaPacketKind::kEvery && kind != SaharaPacketKind::kNone);
}

}  // namespace

SaharaDevice::SaharaDevice(const SaharaDeviceConfig& config, SimLink& link)
    : config_(config), link_(link) {}

SaharaDeviceReport SaharaDevice::Report() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return report_;
}

LinkStatus SaharaDevice::SendPacket(SaharaPacketKind kind, std::vector<uint8_t> packet) {
  if (Matches(config_.lateAnswer, kind)) {
    if (LinkStatus status = link_.Pause(config_.lateAnswerMs); status != LinkStatus::kOk) {
      return status;
    }
  }
  if (Matches(config_.wrongCommand, kind)) SaharaPutU32(packet.data(), kWrongCommand);
  if (Matches(config_.shortPacket, kind)) packet.resize(packet.size() - 4);
  return link_.Write(packet.data(), packet.size());
}

LinkStatus SaharaDevice::SendHello() {
  std::vector<uint8_t> hello = U32Packet({SAHARA_HELLO, 48, config_.version,
                                          config_.versionSupported, 0x400, SAHARA_MODE_IMAGE_TX});
  hello.resize(48, 0);
  LinkStatus status = SendPacket(SaharaPacketKind::kHello, std::move(hello));
  std::lock_guard<std::mutex> lock(mutex_);
  ++report_.hellos;
  return status;
}

LinkStatus SaharaDevice::ReadHostPacket(std::vector<uint8_t>* packet) {
  packet->assign(kSaharaHeaderSize, 0);
  if (LinkStatus status = link_.ReadExact(packet->data(), kSaharaHeaderSize, -1);
      status != LinkStatus::kOk) {
    return status;
  }
  size_t length = std::clamp<size_t>(SaharaGetU32(packet->data() + 4), kSaharaHeaderSize, 64);
  packet->resize(length, 0);
  return link_.ReadExact(packet->data() + kSaharaHeaderSize, length - kSaharaHeaderSize,
                         config_.hostTimeoutMs);
}

bool SaharaDevice::Run() {
  if (!config_.silent && SendHello() != LinkStatus::kOk) return false;
  std::vector<uint8_t> packet;
  while (true) {
    LinkStatus status = ReadHostPacket(&packet);
    if (status == LinkStatus::kStopped || status == LinkStatus::kHungUp) return false;
    if (status != LinkStatus::kOk || config_.silent) continue;
    bool handedOver = false;
    status = HandlePacket(packet, &handedOver);
    if (status == LinkStatus::kStopped || status == LinkStatus::kHungUp) return false;
    if (handedOver) return true;
  }
}

LinkStatus SaharaDevice::HandlePacket(const std::vector<uint8_t>& packet, bool* handedOver) {
  const uint32_t command = SaharaGetU32(packet.data());
  const auto field = [&](size_t offset) {
    return packet.size() >= offset + 4 ? SaharaGetU32(packet.data() + offset) : 0u;
  };
  switch (command) {
    case SAHARA_RESET_STATE_MACHINE: {
      std::lock_guard<std::mutex> lock(mutex_);
      ++report_.resets;
    }
      return SendHello();
    case SAHARA_HELLO_RESP:
      if (field(kHelloRespMode) == SAHARA_MODE_COMMAND) {
        return SendPacket(SaharaPacketKind::kCmdReady, U32Packet({SAHARA_CMD_READY, 8}));
      }
      return RunUpload();
    case SAHARA_CMD_EXEC:
    case SAHARA_CMD_EXEC_DATA:
      return ServeClientCommand(command, field(kCmdExecClientCommand));
    case SAHARA_DONE: {
      *handedOver = lastDoneStatus_ == kSaharaImageComplete;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        report_.handedOver = *handedOver;  // before the answer: the tool may look at once
      }
      return SendPacket(SaharaPacketKind::kDoneResp,
                        U32Packet({SAHARA_DONE_RESP, 12, lastDoneStatus_}));
    }
    default:
      return LinkStatus::kOk;  // not a packet this device knows: ignored
  }
}

LinkStatus SaharaDevice::ServeClientCommand(uint32_t command, uint32_t clientCommand) {
  auto found = config_.clientData.find(clientCommand);
  const std::vector<uint8_t> none;
  const std::vector<uint8_t>& data = found == config_.clientData.end() ? none : found->second;
  if (command == SAHARA_CMD_EXEC) {
    uint32_t named = config_.wrongClientCommand ? clientCommand + 1 : clientCommand;
    return SendPacket(SaharaPacketKind::kCmdExecResp,
                      U32Packet({SAHARA_CMD_EXEC_RESP, 16, named,
                                 static_cast<uint32_t>(data.size())}));
  }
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
  if (LinkStatus status = SendPacket(SaharaPacketKind::kReadData64, ReadRequest(offset, length));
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
    return SendPacket(SaharaPacketKind::kReadData64, ReadRequest(offset, length));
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
  return SendPacket(SaharaPacketKind::kEndImageTx,
                    U32Packet({SAHARA_END_IMAGE_TX, 16, static_cast<uint32_t>(kProgrammerImageId),
                               0}));
}
