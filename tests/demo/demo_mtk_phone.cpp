#include "demo/demo_mtk_phone.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "support/external_tool.h"
#include "support/status_record.h"

namespace {

// Fault switches of the stand-in library.
constexpr const char* kSlowLink = "throttle_bytes_per_second=150000";
constexpr const char* kRefusedCommand = "fail_nth_command=3";
constexpr const char* kHangUp = "hangup_after_bytes=100000";
// More switches for every phone, ';' between them: faults the panel has no box for, for a
// test that runs the demo as a program.
constexpr const char* kSettingsVariable = "FT_DEMO_MTK_SETTINGS";
// How the library records a call that found the phone gone (FLASHTOOL_E_HANGUP).
constexpr const char* kHungUpResult = "-> 167837709 ";

}  // namespace

DemoMtkPhone::DemoMtkPhone(int index, StandInRoot& root, const MtkFirmware& firmware, FakeSysfs& tree)
    : index_(index), root_(root), firmware_(firmware), tree_(tree) {}

void DemoMtkPhone::Plug(const DemoFaults& faults) {
  if (plugged_) return;
  const std::string node = tree_.Paths().devRoot + "/" + Tty();
  if (settings_.empty()) {
    root_.AddPhone(index_, firmware_.PartitionXml(), {.node = node});
    const std::vector<uint8_t> made = ReadFileBytes(root_.Folder(index_) / "phone.conf");
    settings_.assign(made.begin(), made.end());
    const MtkPartitionSpec& status = firmware_.Spec("zv_reserve1");
    root_.WriteUnit(index_, status.region, status.start,
                    EncipheredStatusRecord(index_ % 2, static_cast<uint8_t>((index_ % 6) << 4)));
  }
  // The switches are in place before the phone shows up: the tool connects at arrival.
  std::ofstream conf(root_.Folder(index_) / "phone.conf", std::ios::trunc);
  conf << settings_;
  if (faults.slowLink) conf << kSlowLink << "\n";
  if (faults.refusesCommand) conf << kRefusedCommand << "\n";
  if (faults.hangsUp) conf << kHangUp << "\n";
  if (const char* more = std::getenv(kSettingsVariable)) {
    std::string lines = more;
    std::replace(lines.begin(), lines.end(), ';', '\n');
    conf << lines << "\n";
  }
  conf.close();
  callsAtPlug_ = root_.Calls(index_).size();
  tree_.AddUsbTty({"1-" + std::to_string(index_ + 1), "0e8d", "2000", "cdc_acm"}, Tty());
  plugged_ = true;
}

void DemoMtkPhone::Unplug() {
  if (!plugged_) return;
  tree_.Unplug(Tty());
  plugged_ = false;
}

bool DemoMtkPhone::Left() {
  if (!plugged_) return false;
  const std::vector<std::string> calls = root_.Calls(index_);
  for (size_t i = callsAtPlug_; i < calls.size(); ++i) {
    if (calls[i].starts_with("reboot ") || calls[i].find(kHungUpResult) != std::string::npos) return true;
  }
  return false;
}

std::string DemoMtkPhone::PartitionBytes(const std::string& name) const {
  const MtkPartitionSpec& partition = firmware_.Spec(name);
  return root_.UnitBytes(index_, partition.region, partition.start, partition.size);
}

void DemoMtkPhone::WritePartition(const std::string& name, const std::string& bytes) {
  const MtkPartitionSpec& partition = firmware_.Spec(name);
  root_.WriteUnit(index_, partition.region, partition.start, bytes);
}
