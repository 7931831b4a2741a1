#include "demo/demo_qcom_phone.h"

#include <fstream>

#include "config/config_provider.h"
#include "support/status_record.h"

namespace {

// A slow link answers every command this late.
constexpr int kSlowAnswerMs = 40;
// Refused: a command far enough into any task that the link is up (a Flash's erase).
constexpr int kRefusedCommand = 12;
// The phone vanishes after this many bytes from the tool: past the programmer, mid-flash.
constexpr int64_t kHangUpAtByte = 200000;

}  // namespace

DemoQcomPhone::DemoQcomPhone(int index, const std::filesystem::path& storage, FakeSysfs& tree)
    : index_(index), storage_(storage), tree_(tree) {}

void DemoQcomPhone::Plug(const DemoFaults& faults) {
  if (phone_) return;
  phone_ = std::make_unique<SimulatedQcomPhone>(
      storage_, Name(), Tty(),
      [faults](FirehoseSimConfig& firehose, QcomPhoneSimConfig& phone) {
        if (faults.slowLink) firehose.faults.delayMs = kSlowAnswerMs;
        if (faults.refusesCommand) firehose.faults.nakOnCommand = kRefusedCommand;
        if (faults.hangsUp) phone.hangUpAtByte = kHangUpAtByte;
      },
      SimulatedQcomPhone::AfterSession::kLeaves);
  // Each phone leaves the factory with a device record of its own: the region and the
  // unlock flag differ from phone to phone.
  if (!recordWritten_) {
    phone_->WriteLun(0, kStatusOffset, EncipheredStatusRecord(index_ % 2, static_cast<uint8_t>((index_ % 6) << 4)));
    recordWritten_ = true;
  }
  tree_.AddUsbTty({.location = "1-" + std::to_string(index_ + 1)}, Tty(), phone_->Device().devicePath);
}

void DemoQcomPhone::Unplug() {
  if (!phone_) return;
  tree_.Unplug(Tty());
  phone_.reset();
}

std::filesystem::path DemoQcomPhone::LunPath(int lun) const {
  return storage_ / (Name() + "_lun" + std::to_string(lun) + ".bin");
}

const ProgramNodeStruct* DemoQcomPhone::FirstNode(const std::string& name) {
  for (const PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) {
    if (entry.Partition.Name == name && !entry.ProgramNodes.empty()) return &entry.ProgramNodes.front();
  }
  return nullptr;
}

void DemoQcomPhone::WritePartition(const std::string& name, const std::string& bytes) {
  const ProgramNodeStruct* node = FirstNode(name);
  if (node == nullptr) return;
  std::fstream lun(LunPath(NodeLun(*node)), std::ios::binary | std::ios::in | std::ios::out);
  lun.seekp(static_cast<std::streamoff>(NodeOffset(*node)));
  lun.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string DemoQcomPhone::PartitionBytes(const std::string& name) const {
  std::string bytes;
  for (const PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) {
    if (entry.Partition.Name != name) continue;
    for (const ProgramNodeStruct& node : entry.ProgramNodes) {
      std::ifstream lun(LunPath(NodeLun(node)), std::ios::binary);
      lun.seekg(static_cast<std::streamoff>(NodeOffset(node)));
      std::string range(NodeBytes(node), '\0');
      lun.read(range.data(), static_cast<std::streamsize>(range.size()));
      bytes += range;
    }
  }
  return bytes;
}
