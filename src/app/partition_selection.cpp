/*
 * Keeps the check state of the partition selection dialog for one mode. The constructor makes the
 * rows. Every later change, from SetCheck or a link, goes through ChangeCheck, which tells the row
 * handler and then OnCheckChanged. In flash modes OnCheckChanged asks warning boxes for protected
 * partitions and carries the check to linked partners. Links run under RunLink so per-row log
 * lines stay quiet, and WriteSelections copies the checks back into the records.
 */
#include "app/partition_selection.h"

#include <algorithm>

#include "config/config_provider.h"
#include "config/partition_categories.h"
#include "core/base/logger.h"

// Indexed by mode value, so its order follows PartitionListMode.
const std::array<const char*, kPartitionListModeCount> PartitionListTitles = {
    "Choose Partition to Flash", "Choose Partition to Flash (Unsafe)", "Choose Partition to ReadBack",
    "Choose Partition to ReadBack (Unsafe)"};

// Each pair is listed both ways, so either name reaches the other.
const std::unordered_map<std::string, std::vector<std::string>> LinkedPartitionMap = {
    {"userdata", {"metadata"}}, {"metadata", {"userdata"}},     {"PrimaryGPT", {"BackupGPT"}},
    {"BackupGPT", {"PrimaryGPT"}}, {"pgpt", {"sgpt"}},          {"sgpt", {"pgpt"}}};

const std::array<const char*, 2> SelectAllExclusions = {"userdata", "super"};

namespace {

constexpr const char* kWarningCaption = "Warning";

// The boxes of the categories that make a partition dangerous to flash, in asking order.
struct CategoryWarning {
  uint32_t category;
  const char* text;
};
// AskCategoryBoxes asks these in this order, each one whose category the partition has.
constexpr CategoryWarning kCategoryWarnings[] = {
    {PARTITION_CATEGORY_FUSE,
     "You are going to Flash Partitions relative to \"Fuse\"\nThe Secure boot will enable and cannot be restored\n"
     "And cannot Flash image without signed\nAre you sure to do that?\n"},
    {PARTITION_CATEGORY_USERDATA,
     "You are going to Flash Partitions relative to \"Userdata\"\nUser's data will be wiped out and cannot be "
     "restored\nAre you sure to do that?\n"},
    {PARTITION_CATEGORY_LOGS,
     "You are going to Flash Logs Partitions relative to \"Logs\"\nThe Debug Logs for developer will be wiped out "
     "and cannot be restored\nAre you sure to do that?\n"},
};
constexpr const char* kGeneralWarning =
    "You are going to Flash the Partitions \"Default Not be Flashed\"\nThe Factory initialization data will be "
    "wiped out and cannot be restored\nwhich may result in unpredictable errors.\nAre you sure to do that?\n";

// Testing the sizes first keeps the subtraction from wrapping.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool SelectAllExcludes(const std::string& name) {
  return std::find(SelectAllExclusions.begin(), SelectAllExclusions.end(), name) != SelectAllExclusions.end();
}

}  // namespace

std::vector<PartitionStruct*> CurrentPartitionRecords(ConfigProvider& config) {
  std::vector<PartitionStruct*> records;
  config.ForEachPartition([&](PartitionStruct& partition) { records.push_back(&partition); });
  return records;
}

PartitionSelection::PartitionSelection(int32_t mode, const std::vector<PartitionStruct*>& partitions,
                                       WarningBox& box)
    : mode_(mode), box_(box), warnings_(FlashMode()) {
  for (PartitionStruct* partition : partitions) {
    if (!Lists(*partition)) continue;
    const bool checked = FlashMode() ? partition->FlashSelected : partition->ReadBackSelected;
    nameIndex_[partition->Name] = RowCount();
    // Rows are built directly, not through ChangeCheck, so the initial checks ask no box and call
    // no handler.
    rows_.push_back(Row{partition, checked});
  }
  confirmed_.assign(rows_.size(), false);
}

bool PartitionSelection::Lists(const PartitionStruct& partition) const {
  // Flash lists only partitions in the image and read-back only those allowed; the unsafe modes
  // list all.
  switch (mode_) {
    case PARTITION_LIST_FLASH:
      return partition.InImage;
    case PARTITION_LIST_READBACK:
      return partition.ReadBackAllowed;
    default:
      return true;
  }
}

bool PartitionSelection::SelectAllAdmits(const PartitionStruct& partition) const {
  // Safe read-back needs read-back allowed and a name outside the exclusions; unsafe read-back
  // needs only the name test; both flash modes use the Selectable flag.
  switch (mode_) {
    case PARTITION_LIST_READBACK:
      return partition.ReadBackAllowed && !SelectAllExcludes(partition.Name);
    case PARTITION_LIST_READBACK_UNSAFE:
      return !SelectAllExcludes(partition.Name);
    default:
      return partition.Selectable;
  }
}

void PartitionSelection::SetCheck(int32_t row, bool checked) {
  if (row < 0 || row >= RowCount()) return;
  ChangeCheck(row, checked);
}

void PartitionSelection::ChangeCheck(int32_t row, bool checked) {
  Row& target = rows_[static_cast<size_t>(row)];
  // Returning on an unchanged check stops the partner links from bouncing: checking userdata
  // checks metadata, whose change tries userdata again and stops here.
  if (target.checked == checked) return;
  target.checked = checked;
  // The handler hears the change before any warning, so a refused check is reported as set and
  // then as cleared.
  if (rowChanged_) rowChanged_(row);
  OnCheckChanged(row, checked);
}

void PartitionSelection::OnCheckChanged(int32_t row, bool checked) {
  const std::string& name = RowName(row);
  if (!checked) {
    if (clickLogging_) LogInfo("Set UnCheck: %s\n", name.c_str());
    SetLinkedPartitionsCheck(row, false);
    return;
  }
  if (clickLogging_) LogInfo("Set Check: %s\n", name.c_str());
  if (!ConfirmProtectedPartition(row)) {
    LogInfo("Will UnCheck duo to Safty Check not agree: %s\n", name.c_str());
    // This re-enters OnCheckChanged with false, which in flash modes also unchecks the row's
    // partners.
    ChangeCheck(row, false);
    return;
  }
  SetLinkedPartitionsCheck(row, true);
}

bool PartitionSelection::ConfirmProtectedPartition(int32_t row) {
  // A pass here does not mark the row confirmed.
  if (!FlashMode() || !warnings_) return true;
  const PartitionStruct& partition = *rows_[static_cast<size_t>(row)].partition;
  if (confirmed_[static_cast<size_t>(row)] || !partition.Protected) return true;
  // One Yes is enough: matching category boxes are asked in turn, and the general box only if all
  // get No or none matches. For example, bits Fuse and Userdata answered No, then Yes, confirm
  // without the general box.
  if (!AskCategoryBoxes(partition) && !box_.AskYesNo(kWarningCaption, kGeneralWarning)) return false;
  confirmed_[static_cast<size_t>(row)] = true;
  // Partners are marked before OnCheckChanged checks them, so they are checked with no second box.
  ConfirmLinkedPartitions(row);
  return true;
}

bool PartitionSelection::AskCategoryBoxes(const PartitionStruct& partition) {
  for (const CategoryWarning& warning : kCategoryWarnings) {
    if ((partition.CategoryMask & CategoryBit(warning.category)) == 0) continue;
    if (box_.AskYesNo(kWarningCaption, warning.text)) return true;
  }
  return false;
}

std::vector<int32_t> PartitionSelection::PartnerRows(int32_t row) const {
  std::vector<int32_t> partners;
  const auto linked = LinkedPartitionMap.find(RowName(row));
  if (linked == LinkedPartitionMap.end()) return partners;
  for (const std::string& partner : linked->second) {
    const auto found = nameIndex_.find(partner);
    // A partner name with no row in this mode is skipped.
    if (found != nameIndex_.end()) partners.push_back(found->second);
  }
  return partners;
}

void PartitionSelection::ConfirmLinkedPartitions(int32_t row) {
  for (int32_t partner : PartnerRows(row)) confirmed_[static_cast<size_t>(partner)] = true;
}

void PartitionSelection::SetLinkedPartitionsCheck(int32_t row, bool checked) {
  if (!FlashMode()) return;
  // A partner's own change links back to this row, whose check no longer changes.
  for (int32_t partner : PartnerRows(row)) ChangeCheck(partner, checked);
}

void PartitionSelection::RunLink(const char* text, const std::function<void()>& operation) {
  if (clickLogging_) LogInfo("%s", text);
  // Logging stays off for the whole operation, so the link logs one line; the refusal line in
  // OnCheckChanged still logs per row.
  clickLogging_ = false;
  operation();
  clickLogging_ = true;
}

void PartitionSelection::OnSelectAll() {
  RunLink("SelectAll clicked\n", [this] { SelectAll(true); });
}

void PartitionSelection::OnUnselectAll() {
  RunLink("UnselectAll clicked\n", [this] { SelectAll(false); });
}

void PartitionSelection::OnForceSelectAll() { ForceLink(true); }

void PartitionSelection::OnForceUnselectAll() { ForceLink(false); }

void PartitionSelection::ForceLink(bool checked) {
  // Both force links log the same text; only the unsafe flash mode really forces.
  RunLink("SelectAllForce clicked\n", [this, checked] {
    if (mode_ == PARTITION_LIST_FLASH_UNSAFE) {
      ForceSelectAll(checked);
    } else {
      SelectAll(checked);
    }
  });
}

void PartitionSelection::OnSlotA() {
  RunLink("SlotA clicked\n", [this] { SelectSlot("_a"); });
}

void PartitionSelection::OnSlotB() {
  RunLink("SlotB clicked\n", [this] { SelectSlot("_b"); });
}

void PartitionSelection::SelectAll(bool checked) {
  for (int32_t row = 0; row < RowCount(); ++row) {
    // Unchecking takes every row and checking only admitted rows, though in flash modes their
    // partners are checked by link whatever their flags.
    if (!checked || SelectAllAdmits(*rows_[static_cast<size_t>(row)].partition)) ChangeCheck(row, checked);
  }
}

void PartitionSelection::ForceSelectAll(bool checked) {
  // Warnings are saved and turned off for the loop, so no row asks a box or becomes confirmed; the
  // user's setting comes back afterwards.
  const bool saved = warnings_;
  warnings_ = false;
  for (int32_t row = 0; row < RowCount(); ++row) ChangeCheck(row, checked);
  warnings_ = saved;
}

void PartitionSelection::SelectSlot(const std::string& suffix) {
  for (int32_t row = 0; row < RowCount(); ++row) {
    const PartitionStruct& partition = *rows_[static_cast<size_t>(row)].partition;
    // Slot links only check: "boot_a" is checked by Slot A, and rows checked for the other slot
    // stay checked.
    if (partition.Selectable && EndsWith(partition.Name, suffix)) ChangeCheck(row, true);
  }
}

void PartitionSelection::OnDisableWarning(bool checked) {
  warnings_ = !checked;
  LogInfo("%s", checked ? "Disable warning\n" : "Enable warning\n");
}

void PartitionSelection::OnAccelShowForce() {
  // Presses one to four count up to 4; the fifth finds 4 and shows the links for good.
  if (f11Presses_ < 4) {
    ++f11Presses_;
    return;
  }
  forceLinksShown_ = true;
}

void PartitionSelection::WriteSelections(int32_t& taskType) const {
  LogInfo("OK clicked, start to update partition result\n");
  for (const Row& row : rows_) {
    if (FlashMode()) {
      row.partition->FlashSelected = row.checked;
    } else {
      row.partition->ReadBackSelected = row.checked;
    }
    // The task type is set inside the loop, so with no rows the caller's value is kept.
    taskType = FlashMode() ? TASK_TYPE_FLASH : TASK_TYPE_READBACK;
  }
}
