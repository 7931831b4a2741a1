/*
 * Checks the window's commands: MainMenus builds its menus on a QMainWindow's menu bar and shows
 * or hides entries according to MenuOptions, and InstallAccelerators binds function keys on the
 * window. Both report a command by passing an int32_t id to a callback, which these tests collect
 * into a vector to check which commands arrived and in what order.
 */
#include "app/ui/window_commands.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPointer>
#include <QTest>

#include <vector>

#include "ui/ui_test_support.h"

namespace {

QStringList Titles(const MainMenus& menus) {
  QStringList titles;
  for (QMenu* menu : menus.Menus()) titles << menu->title();
  return titles;
}

// The entries' texts without the key column.
QStringList ShownEntries(QMenu* menu) {
  QStringList texts;
  // Hidden entries are skipped, and the text after a tab, the key shown beside an entry, is cut
  // off.
  for (QAction* action : menu->actions()) {
    if (action->isVisible()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
  }
  return texts;
}

TEST(MainMenus, TheMenusHoldTheirEntriesExactlyAndShowWhatTheOptionsAllow) {
  UiTestApp();
  QMainWindow window;
  std::vector<int32_t> ids;
  MainMenus menus(*window.menuBar(), [&](int32_t id) { ids.push_back(id); });
  // Alt and the first letter opens each.
  EXPECT_EQ(Titles(menus), (QStringList{"&Directory", "&Action", "&Partitions"}));
  ASSERT_EQ(menus.Menus().size(), 3);
  QMenu* directory = menus.Menus()[0];
  QMenu* action = menus.Menus()[1];
  // A QPointer turns null if the menu is deleted, so the test can tell whether Show rebuilt the
  // menu while it was open.
  QPointer<QMenu> partitions = menus.Menus()[2];

  // With default options only the base entries show.
  menus.Show(MenuOptions{});
  EXPECT_EQ(ShownEntries(directory), (QStringList{"Open Tool Log", "Open Logs Directory", "Open Readback Files Directory"}));
  EXPECT_EQ(ShownEntries(action), (QStringList{"Flash", "Readback"}));
  EXPECT_EQ(ShownEntries(partitions), (QStringList{"Choose Parititons to Flash", "Choose Parititons to ReadBack"}));

  // Opening the menu first checks that changing the options leaves an open menu alive and visible.
  partitions->popup(QPoint(0, 0));  // open while the network check answers
  menus.Show(MenuOptions{.networkState = 0, .supportZvReserve = true, .supportBinfo = true});
  ASSERT_FALSE(partitions.isNull());
  EXPECT_TRUE(partitions->isVisible());
  EXPECT_EQ(ShownEntries(action),
            (QStringList{"Flash", "Readback", "Check Status", "Update Battery Information", "Change Board"}));
  EXPECT_EQ(ShownEntries(partitions),
            (QStringList{"Choose Parititons to Flash", "Choose Parititons to ReadBack",
                         "Choose Parititons to Flash (Unsafe)", "Choose Parititons to ReadBack (Unsafe)"}));
  partitions->close();

  // Triggered in this order so the vector also checks that ids arrive in the order commands ran.
  menus.Entry(ID_ACTION_CHANGE_BOARD)->trigger();
  menus.Entry(ID_DIRECTORY_OPEN_TOOL_LOG)->trigger();
  EXPECT_EQ(ids, (std::vector<int32_t>{ID_ACTION_CHANGE_BOARD, ID_DIRECTORY_OPEN_TOOL_LOG}));
}

TEST(MainMenus, FunctionKeysReachTheWindowsCommands) {
  UiTestApp();
  QMainWindow window;
  std::vector<int32_t> ids;
  InstallAccelerators(window, [&](int32_t id) { ids.push_back(id); });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 2000));
  // F7 is pressed but expected to send nothing, so it shows unbound keys are ignored.
  for (Qt::Key key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F11, Qt::Key_F12, Qt::Key_F7}) QTest::keyClick(&window, key);
  QTest::keyClick(&window, Qt::Key_F5, Qt::ControlModifier);  // keys without modifiers only
  // Four ids for six key presses: F7 and Ctrl+F5 add none.
  EXPECT_EQ(ids, (std::vector<int32_t>{ID_ACCEL_FLASH, ID_ACCEL_READBACK, ID_ACCEL_FLASH_UNSAFE, ID_ACCEL_READBACK_UNSAFE}));
}

}  // namespace
