#pragma once
// A simulated Qualcomm phone in emergency download mode behind USB socket 1-(n+1), seen
// as ttyUSBn. Its storage (two LUN files) and its device record outlive every plug, and a
// reset or a hang-up ends its link, as a phone that leaves USB.
#include <filesystem>
#include <memory>
#include <string>

#include "demo/demo_phone.h"
#include "support/fake_sysfs.h"
#include "support/qcom_session_fixture.h"

class DemoQcomPhone : public DemoPhone {
 public:
  DemoQcomPhone(int index, const std::filesystem::path& storage, FakeSysfs& tree);

  std::string Tty() const override { return "ttyUSB" + std::to_string(index_); }
  void Plug(const DemoFaults& faults) override;
  void Unplug() override;
  bool Left() override { return phone_ && phone_->Left(); }
  std::string PartitionBytes(const std::string& name) const override;
  void WritePartition(const std::string& name, const std::string& bytes) override;

 private:
  std::string Name() const { return "phone" + std::to_string(index_); }
  // The LUN file of the phone's logical unit `lun`.
  std::filesystem::path LunPath(int lun) const;
  // The first program entry of partition `name`, or null.
  static const ProgramNodeStruct* FirstNode(const std::string& name);

  const int index_;
  const std::filesystem::path storage_;
  FakeSysfs& tree_;
  std::unique_ptr<SimulatedQcomPhone> phone_;
  bool recordWritten_ = false;
};
