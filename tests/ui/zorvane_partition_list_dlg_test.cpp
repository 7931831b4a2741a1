// The partition selection dialog through a person's clicks and keys, on a Qualcomm model
// (the simulated phones' firmware) and on a MediaTek model: titles and rows of the four
// modes, the warning boxes in order, partners, links, slots, the force links behind F11,
// and what OK and each way out write to the configuration.
#include <QCheckBox>
#include <QListView>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "app/ui/warning_message_box.h"
#include "app/ui/zorvane_partition_list_dlg.h"
#include "config/config_provider.h"
#include "support/qcom_session_fixture.h"
#include "ui/dialog_test_support.h"
#include "ui/list_font_check.h"

namespace {

using Names = std::vector<std::string>;

// The first warning box a userdata-related row asks. It is compared whole, trailing newline
// included, with what BoxAnswerer records, so any change to the dialog's wording must be made here
// too.
const char* const kUserdataBox =
    "You are going to Flash Partitions relative to \"Userdata\"\nUser's data will be wiped out and cannot be "
    "restored\nAre you sure to do that?\n";
// The second warning box. In every case below where it appears, it comes right after kUserdataBox
// for the same click.
const char* const kGeneralBox =
    "You are going to Flash the Partitions \"Default Not be Flashed\"\nThe Factory initialization data will be "
    "wiped out and cannot be restored\nwhich may result in unpredictable errors.\nAre you sure to do that?\n";

// Builds one partition_index element. The name attribute gets an "SYS" prefix, while
// partition_name holds the bare name the dialog lists. Region, start address and size are the same
// for every entry, so only the name and the file vary between rows.
std::string Entry(const std::string& name, const std::string& file) {
  return "<partition_index name=\"SYS" + name + "\"><partition_name>" + name + "</partition_name><file_name>" + file +
         "</file_name><region>UFS_LU2</region><linear_start_addr>0x8000</linear_start_addr>"
         "<partition_size>4096</partition_size></partition_index>\n";
}

// A MediaTek project with its partition model loaded and categorised.
void LoadMediaTekModel(ConfigProvider& config) {
  // The storage element is opened here and closed after the loop. The entries in between give the
  // row order that the MediaTek expectations below rely on.
  std::string xml = "<?xml version=\"1.0\"?>\n<root><storage_type name=\"UFS\">\n";
  // nvram and expdb have the file "NONE"; these two are the rows missing from the MediaTek
  // in-image flash list (mtkInImage).
  for (const auto& [name, file] : std::vector<std::pair<std::string, std::string>>{
           {"preloader_a", "preloader.bin"}, {"preloader_b", "preloader.bin"}, {"pgpt", "pgpt.bin"},
           {"nvram", "NONE"}, {"super", "super.img"}, {"metadata", "metadata.img"}, {"userdata", "userdata.img"},
           {"expdb", "NONE"}, {"sgpt", "sgpt.bin"}}) {
    xml += Entry(name, file);
  }
  xml += "</storage_type></root>\n";
  // kPlatformMediaTek in the project id is what makes this ConfigProvider the MediaTek model, as
  // opposed to the Qualcomm one in GlobalConfig.
  config.mProjectId = kPlatformMediaTek | 1;
  // ASSERT_TRUE in a void helper only returns from the helper. The fixture's constructor then goes
  // on with a model that failed to load, and the failure is reported.
  ASSERT_TRUE(config.mScatterConfig.SetPartitionXml(xml.data(), xml.size()));
  // Must come after the XML is loaded: the categories decide which rows start checked and which
  // rows ask warning boxes.
  config.ApplyPartitionCategoriesToAll();
}

// The display text of column 0 for every row, from top to bottom.
Names RowTexts(QListView& list) {
  Names texts;
  for (int row = 0; row < list.model()->rowCount(); ++row) texts.push_back(ToUtf8(list.model()->index(row, 0).data().toString()));
  return texts;
}

// Only rows whose check state equals Qt::Checked count, in row order. A partially checked row
// would not be listed.
Names CheckedTexts(QListView& list) {
  Names texts;
  for (int row = 0; row < list.model()->rowCount(); ++row) {
    const QModelIndex index = list.model()->index(row, 0);
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) texts.push_back(ToUtf8(index.data().toString()));
  }
  return texts;
}

// Clicks the check box of the row that shows `name`, where a person would.
void ClickCheckBox(QListView& list, const std::string& name) {
  // The first row whose text matches is the one clicked. Duplicate names would leave the later
  // rows unreachable.
  for (int row = 0; row < list.model()->rowCount(); ++row) {
    const QModelIndex index = list.model()->index(row, 0);
    if (ToUtf8(index.data().toString()) != name) continue;
    // Scrolling first keeps visualRect on the viewport. A row outside it would give a rectangle
    // the click misses.
    list.scrollTo(index);
    // The option is built the way a delegate would build it, so the style reports where it draws
    // the check indicator. Clicking that spot runs the dialog's own click handling instead of
    // setting the check state directly.
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.rect = list.visualRect(index);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = index.data().toString();
    const QRect box = list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &list);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    return;
  }
  // Reached only when no row shows `name`. The test is marked failed but goes on.
  ADD_FAILURE() << "no row " << name;
}

// The ASSERT_NE returns from this helper only. The visibility check matters because buttons some
// modes hide must not be counted as clickable.
void ClickButton(QWidget& dialog, const char* name) {
  auto* button = Child<QPushButton>(dialog, name);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible()) << name;
  QTest::mouseClick(button, Qt::LeftButton);
}

class PartitionListDlgTest : public ::testing::Test {
 protected:
  // The Qualcomm model comes from the standard firmware through env into GlobalConfig. The
  // MediaTek model is kept apart in its own ConfigProvider, so either one can be handed to a
  // dialog.
  PartitionListDlgTest() {
    StandardFirmware().WriteVendorFolder(env.dir.Path() / "fw");
    EXPECT_TRUE(env.LoadVendorFolder(env.dir.Path() / "fw"));
    LoadMediaTekModel(mediatek);
  }
  QcomSessionEnvironment env;  // the Qualcomm model, in GlobalConfig
  ConfigProvider mediatek;
  // One warning box serves every dialog a test opens.
  WarningMessageBox box;
};

TEST_F(PartitionListDlgTest, EachModeShowsItsTitleAndRowsForBothPlatforms) {
  struct Case {
    ConfigProvider* config;
    int32_t mode;
    const char* title;
    Names rows;
  };
  // Only the Qualcomm "all" lists include binfo. The read-back list leaves it out, and the
  // in-image list also leaves out misc, zv_reserve1 and logdump.
  const Names qcomAll = {"PrimaryGPT", "boot",    "modem",    "misc",      "zv_reserve1",
                         "binfo",      "logdump", "userdata", "BackupGPT", "xbl_a"};
  const Names qcomInImage = {"PrimaryGPT", "boot", "modem", "userdata", "BackupGPT", "xbl_a"};
  const Names qcomReadBack = {"PrimaryGPT", "boot", "modem", "misc", "zv_reserve1", "logdump", "userdata",
                              "BackupGPT",  "xbl_a"};
  // mtkInImage is mtkAll without nvram and expdb, the two entries with no file.
  const Names mtkAll = {"preloader_a", "preloader_b", "pgpt", "nvram", "super", "metadata", "userdata", "expdb", "sgpt"};
  const Names mtkInImage = {"preloader_a", "preloader_b", "pgpt", "super", "metadata", "userdata", "sgpt"};
  const Case cases[] = {
      {&GlobalConfig, 0, "Choose Partition to Flash", qcomInImage},
      {&GlobalConfig, 1, "Choose Partition to Flash (Unsafe)", qcomAll},
      {&GlobalConfig, 2, "Choose Partition to ReadBack", qcomReadBack},
      {&GlobalConfig, 3, "Choose Partition to ReadBack (Unsafe)", qcomAll},
      {&mediatek, 0, "Choose Partition to Flash", mtkInImage},
      {&mediatek, 1, "Choose Partition to Flash (Unsafe)", mtkAll},
      {&mediatek, 2, "Choose Partition to ReadBack", mtkAll},
      {&mediatek, 3, "Choose Partition to ReadBack (Unsafe)", mtkAll},
  };
  // Each case builds a fresh dialog, so no checks or F11 presses carry over from one case to the
  // next.
  for (const Case& c : cases) {
    ZorvanePartitionListDlg dialog(c.mode, *c.config, box);
    ShowAndWait(dialog);
    EXPECT_EQ(ToUtf8(dialog.windowTitle()), c.title);
    EXPECT_EQ(RowTexts(*Child<QListView>(dialog, "partitions")), c.rows) << c.title;
    // The "disable warning" check box is shown only in mode 1, the unsafe flash mode.
    EXPECT_EQ(Child<QCheckBox>(dialog, "disableWarning")->isVisible(), c.mode == 1) << c.title;
    // The force buttons stay hidden until F11 has been pressed five times (see the F11 test).
    EXPECT_FALSE(Child<QPushButton>(dialog, "forceSelectAll")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(dialog, "forceUnselectAll")->isVisible());
  }
}

TEST_F(PartitionListDlgTest, TheListsFontIsSixteenPixelsHighAndTwelveWide) {
  ZorvanePartitionListDlg dialog(0, GlobalConfig, box);
  ShowAndWait(dialog);
  QListView& list = *Child<QListView>(dialog, "partitions");
  // The font is checked on the first row of the safe flash list.
  ExpectDialogListFont(list, list.model()->index(0, 0));
}

TEST_F(PartitionListDlgTest, ProtectedRowsAskTheirBoxesInOrderAndPartnersFollow) {
  ZorvanePartitionListDlg dialog(PARTITION_LIST_FLASH, mediatek, box);
  ShowAndWait(dialog);
  QListView& list = *Child<QListView>(dialog, "partitions");
  ClickCheckBox(list, "userdata");  // checked by its category: unchecking takes metadata along
  // The initial in-image list minus userdata and metadata: one click took both away.
  EXPECT_EQ(CheckedTexts(list), (Names{"preloader_a", "preloader_b", "pgpt", "super", "sgpt"}));
  {
    // Answers the boxes in order with "n", "n". Both boxes are still asked one after the other,
    // and the row stays unchecked.
    BoxAnswerer person("nn");
    ClickCheckBox(list, "userdata");
    EXPECT_EQ(person.texts, (Names{kUserdataBox, kGeneralBox}));
    EXPECT_EQ(person.captions, (Names{"Warning", "Warning"}));
  }
  EXPECT_EQ(CheckedTexts(list), (Names{"preloader_a", "preloader_b", "pgpt", "super", "sgpt"}));
  {
    // With "n" to the userdata box and "y" to the general box, metadata and userdata end up
    // checked together (see the list after this block).
    BoxAnswerer person("ny");
    // Checking metadata asks the same two boxes that userdata asks.
    ClickCheckBox(list, "metadata");
    EXPECT_EQ(person.texts, (Names{kUserdataBox, kGeneralBox}));
  }
  EXPECT_EQ(CheckedTexts(list), (Names{"preloader_a", "preloader_b", "pgpt", "super", "metadata", "userdata", "sgpt"}));
  {
    // An answerer with no script: any box that appeared would be recorded in texts. The empty list
    // at the end shows that no box was asked.
    BoxAnswerer person;
    ClickCheckBox(list, "userdata");
    ClickCheckBox(list, "userdata");  // confirmed with its partner: no box again
    ClickCheckBox(list, "pgpt");      // the GPT pair goes together
    EXPECT_EQ(person.texts, Names{});
  }
  // pgpt and sgpt are both gone, and userdata is back after being unchecked and checked again.
  EXPECT_EQ(CheckedTexts(list), (Names{"preloader_a", "preloader_b", "super", "metadata", "userdata"}));
}

TEST_F(PartitionListDlgTest, LinksSlotsAndTheForceLinksBehindTheFifthF11) {
  ZorvanePartitionListDlg dialog(PARTITION_LIST_FLASH_UNSAFE, mediatek, box);
  ShowAndWait(dialog);
  QListView& list = *Child<QListView>(dialog, "partitions");
  // In the unsafe flash mode, unselectAll clears every row and asks no box.
  ClickButton(dialog, "unselectAll");
  EXPECT_EQ(CheckedTexts(list), Names{});
  ClickButton(dialog, "slotB");
  // slotB checks only the _b row, and the rest stay unchecked.
  EXPECT_EQ(CheckedTexts(list), (Names{"preloader_b"}));
  {
    BoxAnswerer person("y");  // Select All reaches userdata
    ClickButton(dialog, "selectAll");
    // Select All asks only the userdata box. It checks the same seven rows the safe flash mode
    // starts with, leaving nvram and expdb out.
    EXPECT_EQ(person.texts, (Names{kUserdataBox}));
  }
  EXPECT_EQ(CheckedTexts(list), (Names{"preloader_a", "preloader_b", "pgpt", "super", "metadata", "userdata", "sgpt"}));

  dialog.activateWindow();  // back from the message box
  // Key clicks only reach the list if the dialog is the active window again.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // The visibility check runs before each press, so the buttons are shown hidden through the fifth
  // press and visible only after it.
  for (int press = 1; press <= 5; ++press) {
    EXPECT_FALSE(Child<QPushButton>(dialog, "forceSelectAll")->isVisible()) << press;
    QTest::keyClick(&list, Qt::Key_F11);
  }
  EXPECT_TRUE(Child<QPushButton>(dialog, "forceUnselectAll")->isVisible());
  {
    BoxAnswerer person;
    ClickButton(dialog, "forceUnselectAll");
    EXPECT_EQ(CheckedTexts(list), Names{});
    ClickButton(dialog, "forceSelectAll");  // every row, no box
    EXPECT_EQ(person.texts, Names{});
  }
  // Every row, nvram and expdb included, is checked.
  EXPECT_EQ(CheckedTexts(list), RowTexts(list));

  // "Disable warning" switches the boxes off.
  ClickButton(dialog, "unselectAll");
  // Unscripted, so any box would be recorded.
  BoxAnswerer person;
  QTest::mouseClick(Child<QCheckBox>(dialog, "disableWarning"), Qt::LeftButton);
  // With the warning disabled, nvram and expdb are checked without a single box.
  ClickCheckBox(list, "nvram");
  ClickCheckBox(list, "expdb");
  EXPECT_EQ(person.texts, Names{});
  EXPECT_EQ(CheckedTexts(list), (Names{"nvram", "expdb"}));
}

// In read-back mode, Select All leaves userdata and super unchecked and asks no box.
TEST_F(PartitionListDlgTest, ReadBackSelectAllLeavesUserdataAndSuperAndAsksNothing) {
  ZorvanePartitionListDlg dialog(PARTITION_LIST_READBACK, mediatek, box);
  ShowAndWait(dialog);
  QListView& list = *Child<QListView>(dialog, "partitions");
  BoxAnswerer person;
  ClickButton(dialog, "selectAll");
  // The expected list is mtkAll without super and userdata.
  EXPECT_EQ(CheckedTexts(list), (Names{"preloader_a", "preloader_b", "pgpt", "nvram", "metadata", "expdb", "sgpt"}));
  ClickCheckBox(list, "sgpt");  // no partner in read-back
  EXPECT_EQ(CheckedTexts(list), (Names{"preloader_a", "preloader_b", "pgpt", "nvram", "metadata", "expdb"}));
  EXPECT_EQ(person.texts, Names{});
}

// Only OK and Return write the checks and set the task. Cancel, Esc and closing leave both
// untouched.
TEST_F(PartitionListDlgTest, OkWritesTheChecksAndTheTaskAndEveryWayOutWritesNothing) {
  struct Case {
    const char* name;
    int32_t mode;
    std::function<void(ZorvanePartitionListDlg*)> leave;
    bool written;
  };
  const Case cases[] = {
      {"OK in read-back", PARTITION_LIST_READBACK, [](auto* d) { ClickButton(*d, "ok"); }, true},
      {"Return in flash", PARTITION_LIST_FLASH, [](auto* d) { QTest::keyClick(d, Qt::Key_Return); }, true},
      {"Cancel", PARTITION_LIST_READBACK, [](auto* d) { ClickButton(*d, "cancel"); }, false},
      {"Esc", PARTITION_LIST_FLASH, [](auto* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
      {"close", PARTITION_LIST_READBACK_UNSAFE, [](auto* d) { d->close(); }, false},
  };
  for (const Case& c : cases) {
    // Both selections are cleared, so anything the previous case wrote cannot pass for this case's
    // result.
    for (PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) {
      entry.Partition.FlashSelected = entry.Partition.ReadBackSelected = false;
    }
    // CHECK_STATUS serves as a marker: it must still be there after every way out that writes
    // nothing.
    GlobalConfig.mTaskType = TASK_TYPE_CHECK_STATUS;
    // ChoosePartitions opens the dialog modally and blocks. WhenModal must be set up before that
    // call so the clicks happen while it waits.
    PartitionListChooser chooser(GlobalConfig, box);
    WhenModal<ZorvanePartitionListDlg>([&c](ZorvanePartitionListDlg* dialog) {
      QListView& list = *Child<QListView>(*dialog, "partitions");
      // The expectations below require boot and modem to be the only rows checked after these two
      // clicks, in every mode used here.
      ClickCheckBox(list, "boot");
      ClickCheckBox(list, "modem");
      c.leave(dialog);
    });
    EXPECT_EQ(chooser.ChoosePartitions(c.mode), c.written) << c.name;
    // Only PARTITION_LIST_FLASH counts as flash here. The unsafe read-back case writes nothing, so
    // whichever side it falls on makes no difference.
    const bool flash = c.mode == PARTITION_LIST_FLASH;
    for (const PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) {
      const std::string& name = entry.Partition.Name;
      // A partition counts as chosen only when the dialog was left with OK or Return.
      const bool chosen = c.written && (name == "boot" || name == "modem");
      EXPECT_EQ(entry.Partition.FlashSelected, flash && chosen) << c.name << " " << name;
      EXPECT_EQ(entry.Partition.ReadBackSelected, !flash && chosen) << c.name << " " << name;
    }
    // The task changes only when something was written. Example: Return in flash mode gives
    // TASK_TYPE_FLASH, and Esc leaves TASK_TYPE_CHECK_STATUS.
    EXPECT_EQ(GlobalConfig.mTaskType, c.written ? (flash ? TASK_TYPE_FLASH : TASK_TYPE_READBACK) : TASK_TYPE_CHECK_STATUS)
        << c.name;
  }
}

}  // namespace
