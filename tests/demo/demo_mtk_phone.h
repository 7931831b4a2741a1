#pragma once
// A stand-in MediaTek phone in preloader mode behind USB socket 1-(n+1), seen as ttyACMn
// (the vendor library's COMn). Its folder, storage and device record outlive every plug;
// its faults are the stand-in's switches, written at each plug. A phone that rebooted or
// hung up is leaving USB: the library refuses it until it is plugged in again.
#include <cstddef>
#include <string>

#include "demo/demo_phone.h"
#include "support/fake_sysfs.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"

class DemoMtkPhone : public DemoPhone {
 public:
  DemoMtkPhone(int index, StandInRoot& root, const MtkFirmware& firmware, FakeSysfs& tree);

  std::string Tty() const override { return "ttyACM" + std::to_string(index_); }
  void Plug(const DemoFaults& faults) override;
  void Unplug() override;
  bool Left() override;
  std::string PartitionBytes(const std::string& name) const override;
  void WritePartition(const std::string& name, const std::string& bytes) override;

 private:
  const int index_;
  StandInRoot& root_;
  const MtkFirmware& firmware_;
  FakeSysfs& tree_;
  bool plugged_ = false;
  std::string settings_;     // phone.conf as the phone was made, before any fault
  size_t callsAtPlug_ = 0;   // the library's calls recorded before this plug
};
