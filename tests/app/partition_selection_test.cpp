// The partition selection dialog's decisions without widgets: which rows each mode lists,
// the warning boxes and their order, partners kept together, the links and what OK writes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/partition_selection.h"
#include "config/partition_categories.h"
#include "support/global_log_capture.h"

namespace {

// The boxes by their exact texts.
const std::map<std::string, std::string> kBoxes = {
    {"You are going to Flash Partitions relative to \"Fuse\"\nThe Secure boot will enable and cannot be restored\n"
     "And cannot Flash image without signed\nAre you sure to do that?\n",
     "fuse"},
    {"You are going to Flash Partitions relative to \"Userdata\"\nUser's data will be wiped out and cannot be "
     "restored\nAre you sure to do that?\n",
     "userdata"},
    {"You are going to Flash Logs Partitions relative to \"Logs\"\nThe Debug Logs for developer will be wiped out "
     "and cannot be restored\nAre you sure to do that?\n",
     "logs"},
    {"You are going to Flash the Partitions \"Default Not be Flashed\"\nThe Factory initialization data will be "
     "wiped out and cannot be restored\nwhich may result in unpredictable errors.\nAre you sure to do that?\n",
     "general"},
};

// Answers the boxes from a script of 'y' and 'n'; past its end it answers No.
class ScriptedBox : public WarningBox {
 public:
  // With the default empty script, every box is answered No.
  explicit ScriptedBox(std::string answers = "") : answers_(std::move(answers)) {}
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    EXPECT_EQ(caption, "Warning");
    // An unexpected text is recorded whole, so a failing comparison shows exactly what was asked.
    const auto known = kBoxes.find(text);
    asked.push_back(known == kBoxes.end() ? "unknown: " + text : known->second);
    // The index moves on with every question. Past the end of the script, or at any character
    // other than 'y', the answer is No.
    const bool yes = next_ < answers_.size() && answers_[next_] == 'y';
    ++next_;
    return yes;
  }
  std::vector<std::string> asked;

 private:
  std::string answers_;
  size_t next_ = 0;
};

// A small model as a load and the categories leave it: (name, has an image file).
std::vector<PartitionStruct> Partitions() {
  // modem_a, secdata, logdump and binfo have no image file. The expectations below show that these
  // rows are absent from the safe flash mode and start unchecked in the unsafe one.
  const std::pair<const char*, bool> loaded[] = {
      {"PrimaryGPT", true}, {"boot_a", true},  {"boot_b", true},   {"modem_a", false},
      {"userdata", true},   {"metadata", true}, {"super", true},   {"secdata", false},
      {"logdump", false},   {"binfo", false},   {"BackupGPT", true}};
  std::vector<PartitionStruct> partitions;
  for (const auto& [name, hasFile] : loaded) {
    partitions.emplace_back();
    partitions.back().ApplyLoadDefaults(name, hasFile);
    // Categories are applied after the load defaults. The tests show what this gives: userdata
    // asks the userdata box, secdata the fuse box, logdump the logs box, and modem_a only the
    // general box.
    ApplyPartitionCategories(&partitions.back());
  }
  return partitions;
}

std::vector<PartitionStruct*> Pointers(std::vector<PartitionStruct>& partitions) {
  std::vector<PartitionStruct*> pointers;
  for (PartitionStruct& partition : partitions) pointers.push_back(&partition);
  return pointers;
}

std::vector<std::string> RowNames(const PartitionSelection& selection) {
  std::vector<std::string> names;
  for (int32_t row = 0; row < selection.RowCount(); ++row) names.push_back(selection.RowName(row));
  return names;
}

std::vector<std::string> CheckedNames(const PartitionSelection& selection) {
  std::vector<std::string> names;
  for (int32_t row = 0; row < selection.RowCount(); ++row) {
    if (selection.IsChecked(row)) names.push_back(selection.RowName(row));
  }
  return names;
}

int32_t RowOf(const PartitionSelection& selection, const std::string& name) {
  // The search runs from the last row backwards, so a repeated name finds its last row, the same
  // row that partner linking reaches.
  for (int32_t row = selection.RowCount() - 1; row >= 0; --row) {
    if (selection.RowName(row) == name) return row;
  }
  // ADD_FAILURE marks the test failed but lets it go on, so -1 is handed to the caller.
  ADD_FAILURE() << "no row " << name;
  return -1;
}

using Names = std::vector<std::string>;

// A model, its selection in one mode and the scripted boxes.
struct Dialog {
  // The box is declared before the partitions and the selection, so it is built first and
  // destroyed last. The references the selection holds stay valid for its whole life. Clearing
  // both flags means only the steps check rows.
  Dialog(int32_t mode, std::string answers = "", bool clearSelections = true) : box(std::move(answers)) {
    partitions = Partitions();
    if (clearSelections) {
      for (PartitionStruct& partition : partitions) partition.FlashSelected = partition.ReadBackSelected = false;
    }
    // The selection keeps pointers into partitions, so the vector must not grow or be replaced
    // after this point.
    selection = std::make_unique<PartitionSelection>(mode, Pointers(partitions), box);
  }
  // "+name" checks a row, "-name" unchecks it, "disable" checks "Disable warning".
  void Do(const Names& steps) {
    for (const std::string& step : steps) {
      if (step == "disable") {
        selection->OnDisableWarning(true);
      } else {
        // The first character of a step is its sign; the rest is the row name.
        selection->SetCheck(RowOf(*selection, step.substr(1)), step[0] == '+');
      }
    }
  }

  ScriptedBox box;
  std::vector<PartitionStruct> partitions;
  std::unique_ptr<PartitionSelection> selection;
};

TEST(PartitionSelection, EachModeListsItsRowsWithTheirTitleAndInitialChecks) {
  const Names all = {"PrimaryGPT", "boot_a",  "boot_b",  "modem_a", "userdata", "metadata",
                     "super",      "secdata", "logdump", "binfo",   "BackupGPT"};
  struct Case {
    int32_t mode;
    const char* title;
    Names rows;
    Names checked;
  };
  const Names inImage = {"PrimaryGPT", "boot_a", "boot_b", "userdata", "metadata", "super", "BackupGPT"};
  Names readBackAllowed = all;
  // Index 9 is binfo, the one row the safe read-back mode leaves out.
  readBackAllowed.erase(readBackAllowed.begin() + 9);  // binfo
  // Both flash modes start with the rows that have an image file checked. Both read-back modes
  // start with only boot_b, whose ReadBackSelected is set below. Only the unsafe flash mode shows
  // "Disable warning".
  const Case cases[] = {
      {PARTITION_LIST_FLASH, "Choose Partition to Flash", inImage, inImage},
      {PARTITION_LIST_FLASH_UNSAFE, "Choose Partition to Flash (Unsafe)", all, inImage},
      {PARTITION_LIST_READBACK, "Choose Partition to ReadBack", readBackAllowed, {"boot_b"}},
      {PARTITION_LIST_READBACK_UNSAFE, "Choose Partition to ReadBack (Unsafe)", all, {"boot_b"}},
  };
  for (const Case& c : cases) {
    std::vector<PartitionStruct> partitions = Partitions();
    partitions[2].ReadBackSelected = true;  // boot_b
    ScriptedBox box;
    PartitionSelection selection(c.mode, Pointers(partitions), box);
    EXPECT_STREQ(selection.Title(), c.title);
    EXPECT_EQ(RowNames(selection), c.rows) << c.title;
    EXPECT_EQ(CheckedNames(selection), c.checked) << c.title;
    EXPECT_EQ(selection.DisableWarningShown(), c.mode == PARTITION_LIST_FLASH_UNSAFE) << c.title;
    EXPECT_EQ(box.asked, Names{}) << "the initial checks ask nothing";
  }
}

TEST(PartitionSelection, WarningsAskTheirBoxesInOrderAndKeepPartnersTogether) {
  struct Case {
    const char* name;
    int32_t mode;
    std::string answers;
    Names steps;
    Names asked;
    Names checked;
  };
  // The userdata box comes first; a No there falls back to the general box, and a No on both
  // unchecks the row. A Yes on either keeps the row and checks metadata with it, without a box. A
  // row once confirmed asks nothing when checked again. Read-back modes never ask and never link
  // partners.
  const Case cases[] = {
      {"userdata Yes checks metadata without a box", PARTITION_LIST_FLASH, "y", {"+userdata"}, {"userdata"},
       {"userdata", "metadata"}},
      {"userdata No, general Yes", PARTITION_LIST_FLASH, "ny", {"+userdata"}, {"userdata", "general"},
       {"userdata", "metadata"}},
      {"userdata No, general No unchecks it", PARTITION_LIST_FLASH, "nn", {"+userdata"}, {"userdata", "general"},
       {}},
      {"a confirmed row asks nothing again", PARTITION_LIST_FLASH, "y", {"+userdata", "-userdata", "+userdata"},
       {"userdata"}, {"userdata", "metadata"}},
      {"fuse No, general Yes", PARTITION_LIST_FLASH_UNSAFE, "ny", {"+secdata"}, {"fuse", "general"},
       {"secdata"}},
      {"logs box, then general", PARTITION_LIST_FLASH_UNSAFE, "ny", {"+logdump"}, {"logs", "general"}, {"logdump"}},
      {"protected without a category: the general box only", PARTITION_LIST_FLASH_UNSAFE, "y", {"+modem_a"},
       {"general"}, {"modem_a"}},
      {"an unprotected row asks nothing", PARTITION_LIST_FLASH, "", {"+boot_a"}, {}, {"boot_a"}},
      {"Disable warning silences the unsafe mode", PARTITION_LIST_FLASH_UNSAFE, "", {"disable", "+secdata",
       "+userdata"}, {}, {"userdata", "metadata", "secdata"}},
      {"read-back never asks and links nothing", PARTITION_LIST_READBACK, "", {"+PrimaryGPT", "+secdata"}, {},
       {"PrimaryGPT", "secdata"}},
      {"read-back unsafe never asks and links nothing", PARTITION_LIST_READBACK_UNSAFE, "", {"+binfo", "+metadata"},
       {}, {"metadata", "binfo"}},
      {"flash links the GPT pair both ways", PARTITION_LIST_FLASH, "", {"+BackupGPT", "-PrimaryGPT"}, {}, {}},
  };
  // Each case builds a fresh dialog, so script positions and confirmed rows never carry over
  // between cases.
  for (const Case& c : cases) {
    Dialog dialog(c.mode, c.answers);
    dialog.Do(c.steps);
    EXPECT_EQ(dialog.box.asked, c.asked) << c.name;
    EXPECT_EQ(CheckedNames(*dialog.selection), c.checked) << c.name;
  }
}

TEST(PartitionSelection, ARefusalUnchecksTheRowAndItsCheckedPartner) {
  std::vector<PartitionStruct> partitions = Partitions();
  // Only metadata starts flagged. Refusing userdata then unchecks metadata too, because it is
  // userdata's checked partner.
  for (PartitionStruct& partition : partitions) partition.FlashSelected = partition.Name == "metadata";
  ScriptedBox box("nn");
  PartitionSelection selection(PARTITION_LIST_FLASH, Pointers(partitions), box);
  selection.SetCheck(RowOf(selection, "userdata"), true);
  EXPECT_EQ(box.asked, (Names{"userdata", "general"}));
  EXPECT_EQ(CheckedNames(selection), Names{});
}

TEST(PartitionSelection, AFuseAndUserdataPartitionAsksFuseFirstThenUserdata) {
  Dialog dialog(PARTITION_LIST_FLASH_UNSAFE, "ny");
  // secdata now carries the userdata bit as well. With "ny", fuse's No leads to the userdata box
  // instead of the general one, and that Yes keeps the row.
  dialog.partitions[7].CategoryMask |= CategoryBit(PARTITION_CATEGORY_USERDATA);  // secdata
  dialog.Do({"+secdata"});
  EXPECT_EQ(dialog.box.asked, (Names{"fuse", "userdata"}));
  EXPECT_EQ(CheckedNames(*dialog.selection), (Names{"secdata"}));
}

TEST(PartitionSelection, LinksCheckByTheModesRules) {
  struct Case {
    int32_t mode;
    // A pointer to a member function lets one table drive every link.
    void (PartitionSelection::*link)();
    Names checked;
  };
  const Names selectable = {"PrimaryGPT", "boot_a", "boot_b", "userdata", "metadata", "super", "BackupGPT"};
  const Names readBack = {"PrimaryGPT", "boot_a", "boot_b", "modem_a", "metadata", "secdata", "logdump",
                          "BackupGPT"};
  Names readBackUnsafe = readBack;
  // binfo goes in just before BackupGPT, the row order the unsafe read-back mode lists.
  readBackUnsafe.insert(readBackUnsafe.end() - 1, "binfo");
  const Names every = {"PrimaryGPT", "boot_a",  "boot_b",  "modem_a", "userdata", "metadata",
                       "super",      "secdata", "logdump", "binfo",   "BackupGPT"};
  const Case cases[] = {
      {PARTITION_LIST_FLASH, &PartitionSelection::OnSelectAll, selectable},
      {PARTITION_LIST_FLASH_UNSAFE, &PartitionSelection::OnSelectAll, selectable},
      {PARTITION_LIST_READBACK, &PartitionSelection::OnSelectAll, readBack},
      {PARTITION_LIST_READBACK_UNSAFE, &PartitionSelection::OnSelectAll, readBackUnsafe},
      {PARTITION_LIST_FLASH_UNSAFE, &PartitionSelection::OnForceSelectAll, every},
      {PARTITION_LIST_FLASH, &PartitionSelection::OnForceSelectAll, selectable},
      {PARTITION_LIST_READBACK_UNSAFE, &PartitionSelection::OnForceSelectAll, readBackUnsafe},
      {PARTITION_LIST_FLASH_UNSAFE, &PartitionSelection::OnSlotA, {"boot_a"}},
      {PARTITION_LIST_READBACK_UNSAFE, &PartitionSelection::OnSlotB, {"boot_b"}},
  };
  for (const Case& c : cases) {
    // Only a link that reaches the protected userdata row uses the single 'y'; the other links
    // leave it unread.
    Dialog dialog(c.mode, "y");  // the userdata box of the flash modes' Select All: Yes
    (dialog.selection.get()->*c.link)();
    EXPECT_EQ(CheckedNames(*dialog.selection), c.checked) << "mode " << c.mode;
    // The flash modes' Select All reaches the protected userdata row and asks its box.
    EXPECT_EQ(dialog.box.asked, c.checked == selectable ? Names{"userdata"} : Names{}) << "mode " << c.mode;
    // Unselect All must clear whatever each link checked, in every mode.
    dialog.selection->OnUnselectAll();
    EXPECT_EQ(CheckedNames(*dialog.selection), Names{}) << "mode " << c.mode;
  }
}

TEST(PartitionSelection, SlotsLeaveOtherRowsAsTheyAre) {
  Dialog dialog(PARTITION_LIST_FLASH_UNSAFE);
  dialog.Do({"+super"});
  dialog.selection->OnSlotA();
  // Slot A adds boot_a and keeps super checked. modem_a is listed in the unsafe mode, but the slot
  // link does not check it.
  EXPECT_EQ(CheckedNames(*dialog.selection), (Names{"boot_a", "super"}));  // modem_a is not selectable
  dialog.selection->OnForceUnselectAll();
  EXPECT_EQ(CheckedNames(*dialog.selection), Names{});
}

TEST(PartitionSelection, TheFifthF11ShowsTheForceLinks) {
  Dialog dialog(PARTITION_LIST_FLASH);
  for (int press = 1; press <= 6; ++press) {
    dialog.selection->OnAccelShowForce();
    // The links stay hidden for presses one to four, appear on the fifth and stay shown on the
    // sixth.
    EXPECT_EQ(dialog.selection->ForceLinksShown(), press >= 5) << press;
  }
}

TEST(PartitionSelection, PartnerLinkingReachesOnlyTheLastRowOfARepeatedName) {
  std::vector<PartitionStruct> partitions(3);
  partitions[0].ApplyLoadDefaults("metadata", true);
  partitions[1].ApplyLoadDefaults("metadata", true);
  partitions[2].ApplyLoadDefaults("userdata", true);
  // Categories are never applied here, so checking userdata below asks no box. The check still
  // links a metadata row.
  for (PartitionStruct& partition : partitions) partition.FlashSelected = false;
  ScriptedBox box;
  PartitionSelection selection(PARTITION_LIST_FLASH, Pointers(partitions), box);
  // Row 2 is userdata. Its partner is found by name, and of the two metadata rows only the later
  // one, row 1, is checked.
  selection.SetCheck(2, true);
  EXPECT_FALSE(selection.IsChecked(0));
  EXPECT_TRUE(selection.IsChecked(1));
}

TEST(PartitionSelection, OkWritesTheModesSelectionAndTaskOfListedRowsOnly) {
  struct Case {
    int32_t mode;
    int32_t task;
  };
  for (const Case& c : {Case{PARTITION_LIST_FLASH, 0}, Case{PARTITION_LIST_READBACK_UNSAFE, 1}}) {
    std::vector<PartitionStruct> before = Partitions();
    // binfo has no row in the safe flash mode, so OK must leave its FlashSelected set.
    before[9].FlashSelected = true;  // binfo has no row in flash mode: it keeps its flag
    std::vector<PartitionStruct> partitions = before;
    ScriptedBox box;
    PartitionSelection selection(c.mode, Pointers(partitions), box);
    selection.OnUnselectAll();
    selection.SetCheck(RowOf(selection, "boot_b"), true);
    // Starting at 5 shows WriteSelections overwrites the task: 0 for the flash mode and 1 for the
    // unsafe read-back mode.
    int32_t taskType = 5;
    selection.WriteSelections(taskType);
    EXPECT_EQ(taskType, c.task);
    const bool flashMode = c.mode == PARTITION_LIST_FLASH;
    for (size_t i = 0; i < partitions.size(); ++i) {
      const std::string& name = partitions[i].Name;
      const bool chosen = name == "boot_b";
      // The flash mode writes FlashSelected for its listed rows and leaves ReadBackSelected alone.
      // The read-back mode writes only ReadBackSelected, and in every row, since it lists them
      // all.
      EXPECT_EQ(partitions[i].FlashSelected, flashMode ? chosen || name == "binfo" : before[i].FlashSelected) << name;
      EXPECT_EQ(partitions[i].ReadBackSelected, flashMode ? before[i].ReadBackSelected : chosen) << name;
    }
  }
}

TEST(PartitionSelection, LogsTheClicksButNotEachRowOfALink) {
  // The capture is read after the block ends, so it also covers the dialog's destruction.
  GlobalLogCapture capture;
  {
    Dialog dialog(PARTITION_LIST_FLASH_UNSAFE, "nn");
    dialog.Do({"+userdata"});
    dialog.selection->OnSelectAll();  // the userdata box again: No, No
    dialog.selection->OnSlotB();
    dialog.selection->OnDisableWarning(true);
    dialog.selection->OnDisableWarning(false);
    dialog.selection->OnForceSelectAll();
    int32_t taskType = 0;
    dialog.selection->WriteSelections(taskType);
  }
  const std::string log = capture.StopAndRead();
  // Each expected line must appear in this order and be spelled exactly as the dialog writes it.
  ExpectLinesInOrder(log, {"Set Check: userdata\n", "Will UnCheck duo to Safty Check not agree: userdata\n",
                           "Set UnCheck: userdata\n", "SelectAll clicked\n",
                           "Will UnCheck duo to Safty Check not agree: userdata\n", "SlotB clicked\n",
                           "Disable warning\n", "Enable warning\n", "SelectAllForce clicked\n",
                           "OK clicked, start to update partition result\n"});
  // The rows a link checks, such as Slot B's boot_b or Force Select All's boot_a, get no "Set
  // Check" line of their own.
  EXPECT_EQ(log.find("Set Check: boot_a"), std::string::npos);
  EXPECT_EQ(log.find("Set Check: boot_b"), std::string::npos);
}

}  // namespace
