#pragma once
// What the partition selection dialog decides, without its widgets: the rows of one mode,
// their checks, the partners kept checked together, the warning boxes that guard protected
// partitions, the links (Select All, slots, the force links behind F11) and what OK writes.
// The dialog forwards every check change and link here and repaints the rows it is told of.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/warning_box.h"
#include "core/records/partition_records.h"

class ConfigProvider;

enum PartitionListMode : int32_t {
  PARTITION_LIST_FLASH = 0,
  PARTITION_LIST_FLASH_UNSAFE = 1,
  PARTITION_LIST_READBACK = 2,
  PARTITION_LIST_READBACK_UNSAFE = 3,
};
inline constexpr int32_t kPartitionListModeCount = 4;

// The window title of each mode.
extern const std::array<const char*, kPartitionListModeCount> PartitionListTitles;
// Partition name -> the partitions that only make sense together with it.
extern const std::unordered_map<std::string, std::vector<std::string>> LinkedPartitionMap;
// Names Select All leaves alone in the read-back modes.
extern const std::array<const char*, 2> SelectAllExclusions;

// The partition records of the current platform's model, in model order; empty when the
// current project names no known platform.
std::vector<PartitionStruct*> CurrentPartitionRecords(ConfigProvider& config);

class PartitionSelection {
 public:
  using RowChanged = std::function<void(int32_t row)>;

  // Lists the partitions the mode shows, checked as their selection says. `mode` must be
  // one of PartitionListMode.
  PartitionSelection(int32_t mode, const std::vector<PartitionStruct*>& partitions, WarningBox& box);

  int32_t Mode() const { return mode_; }
  const char* Title() const { return PartitionListTitles[static_cast<size_t>(mode_)]; }
  int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
  const std::string& RowName(int32_t row) const { return rows_[static_cast<size_t>(row)].partition->Name; }
  bool IsChecked(int32_t row) const { return rows_[static_cast<size_t>(row)].checked; }
  // Called after each row whose check changed, also those changed by links and partners.
  void SetRowChangedHandler(RowChanged handler) { rowChanged_ = std::move(handler); }

  // The user set a row's check box; the warnings and partner links follow.
  void SetCheck(int32_t row, bool checked);

  void OnSelectAll();
  void OnUnselectAll();
  void OnForceSelectAll();
  void OnForceUnselectAll();
  void OnSlotA();
  void OnSlotB();

  // The "Disable warning" box: shown in the unsafe flash mode only.
  bool DisableWarningShown() const { return mode_ == PARTITION_LIST_FLASH_UNSAFE; }
  bool DisableWarningChecked() const { return !warnings_; }
  void OnDisableWarning(bool checked);

  // F11: the force links appear at the fifth press.
  void OnAccelShowForce();
  bool ForceLinksShown() const { return forceLinksShown_; }

  // OK: every row's check becomes its partition's selection of this mode, and the task
  // type becomes Flash or ReadBack. Partitions without a row keep their flags.
  void WriteSelections(int32_t& taskType) const;

 private:
  struct Row {
    PartitionStruct* partition;
    bool checked;
  };

  bool Lists(const PartitionStruct& partition) const;
  bool SelectAllAdmits(const PartitionStruct& partition) const;
  bool FlashMode() const { return mode_ == PARTITION_LIST_FLASH || mode_ == PARTITION_LIST_FLASH_UNSAFE; }
  // Sets the check and, once the rows are in, handles the change as the list reports it.
  void ChangeCheck(int32_t row, bool checked);
  void OnCheckChanged(int32_t row, bool checked);
  bool ConfirmProtectedPartition(int32_t row);
  bool AskCategoryBoxes(const PartitionStruct& partition);
  void ConfirmLinkedPartitions(int32_t row);
  void SetLinkedPartitionsCheck(int32_t row, bool checked);
  // Logs the link's text, then runs it with the per-row click lines off.
  void RunLink(const char* text, const std::function<void()>& operation);
  void ForceLink(bool checked);
  void SelectAll(bool checked);
  void ForceSelectAll(bool checked);
  void SelectSlot(const std::string& suffix);
  // The rows of the partners of `row`'s name that have a row.
  std::vector<int32_t> PartnerRows(int32_t row) const;

  const int32_t mode_;
  WarningBox& box_;
  bool warnings_;
  bool clickLogging_ = true;
  int32_t f11Presses_ = 0;
  bool forceLinksShown_ = false;
  std::vector<Row> rows_;
  std::vector<bool> confirmed_;  // by row: a warning answered Yes, for it or a partner
  std::unordered_map<std::string, int32_t> nameIndex_;  // a repeated name maps to its last row
  RowChanged rowChanged_;
};
