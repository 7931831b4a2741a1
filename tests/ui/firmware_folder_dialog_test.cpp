// The folder dialog that asks for the firmware folder: a person types the folder and
// presses Enter, or cancels.
#include "app/ui/firmware_folder_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>

#include <filesystem>

#include "support/temp_dir.h"
#include "ui/dialog_test_support.h"
#include "ui/ui_test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(FolderDialogFirmwareChooser, OpensWhereTheToolStartedAndGivesTheFolderTyped) {
  UiTestApp();
  TempDir dir;
  fs::create_directories(dir.Path() / "home");
  fs::create_directories(dir.Path() / "47113_fw");
  QString openedIn;
  QString title;
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    openedIn = dialog->directory().absolutePath();
    title = dialog->windowTitle();
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, "47113_fw");
    QTest::keyClick(name, Qt::Key_Return);
  });
  FolderDialogFirmwareChooser chooser;
  EXPECT_EQ(chooser.ChooseFolder(dir.Path().string()), (dir.Path() / "47113_fw").string());
  EXPECT_EQ(ToUtf8(openedIn), dir.Path().string());
  EXPECT_EQ(ToUtf8(title), kFirmwareFolderDialogTitle);
}

TEST(FolderDialogFirmwareChooser, CancelChoosesNothing) {
  UiTestApp();
  TempDir dir;
  WhenModal<QFileDialog>([](QFileDialog* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
  });
  FolderDialogFirmwareChooser chooser;
  EXPECT_EQ(chooser.ChooseFolder(dir.Path().string()), std::nullopt);
}

}  // namespace
