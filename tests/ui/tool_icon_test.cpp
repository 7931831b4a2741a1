// The tool's own icons: drawn from their SVG, shown by the window, the About box and the
// battery date dialog.
#include <QMessageBox>

#include "app/ui/about_box.h"
#include "app/ui/tool_icon.h"
#include "app/ui/update_battery_info_dlg.h"
#include "app/ui/warning_message_box.h"
#include "config/config_provider.h"
#include "ui/dialog_test_support.h"
#include "ui/pixel_count.h"

namespace {

TEST(ToolIcon, TheWindowIconIsAPhoneWithARedArrowAndTheBatteryIconABattery) {
  // Drawn at 64 by 64; the smallest and largest sizes are only checked to produce something.
  const QImage tool = ToolIcon().pixmap(64, 64).toImage();
  ASSERT_EQ(tool.size(), QSize(64, 64));
  EXPECT_GT(CountPixels(tool, QColor(255, 0, 0), {}, 20), 60) << "the arrow";
  EXPECT_GT(CountPixels(tool, QColor(25, 25, 25), {}, 4), 300) << "the dark ground";
  // A transparent top-left pixel shows the corners are cut, not filled with the dark ground.
  EXPECT_EQ(tool.pixelColor(0, 0).alpha(), 0) << "round corners";
  const QImage battery = BatteryIcon().pixmap(64, 64).toImage();
  EXPECT_GT(CountPixels(battery, QColor(0x28, 0xD7, 0x6E), {}, 20), 200) << "the charge";
  EXPECT_FALSE(ToolIcon().pixmap(16, 16).isNull());
  EXPECT_FALSE(ToolIcon().pixmap(256, 256).isNull());
}

TEST(ToolIcon, TheAboutBoxAndTheBatteryDialogShowTheirIcons) {
  QWidget owner;
  // Registered before ShowAboutBox because it acts on the box while it is shown modally; accepting
  // ends it.
  WhenModal<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->text(), "ZorvaneFlashTool Version 1");
    EXPECT_GT(CountPixels(box->iconPixmap().toImage(), QColor(255, 0, 0), {}, 20), 30);
    // Equal cache keys mean the box carries the same icon data that ToolIcon returns, not a
    // separately drawn copy.
    EXPECT_EQ(box->windowIcon().cacheKey(), ToolIcon().cacheKey());
    box->accept();
  });
  ShowAboutBox(&owner);

  ConfigProvider config;
  WarningMessageBox warnings;
  // A fixed clock keeps the dialog independent of the day the test runs.
  UpdateBatteryInfoDlg dialog(config, warnings, [] { return int64_t{1709294400}; });
  EXPECT_EQ(dialog.windowIcon().cacheKey(), BatteryIcon().cacheKey());
}

}  // namespace
