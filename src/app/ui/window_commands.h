#pragma once
// The main window's commands in Qt: the "Directory", "Action" and "Partitions" menus,
// built once on the window's menu bar, and the function-key accelerators. Every entry and
// key reports its command id; afterwards entries are only shown or hidden, so a menu that
// is open while the options change stays the same object.
#include <QHash>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include <cstdint>
#include <functional>

#include "app/main_commands.h"

using CommandHandler = std::function<void(int32_t id)>;

class MainMenus {
 public:
  // Adds the three menus to `bar` (with the dark menu-bar colours), every entry shown.
  MainMenus(QMenuBar& bar, CommandHandler onCommand);

  // Shows the entries that `options` allow and hides the others.
  void Show(const MenuOptions& options);
  // Enables or disables the Action and Partitions entries.
  void EnableModeCommands(bool enabled);
  QAction* Entry(int32_t id) const { return entries_.value(id); }
  const QList<QMenu*>& Menus() const { return menus_; }

 private:
  QList<QMenu*> menus_;
  QHash<int32_t, QAction*> entries_;
};

// F5, F6, F11 and F12 on `window` (whatever child has the focus). The menu entries that
// do the same show their key.
QList<QShortcut*> InstallAccelerators(QWidget& window, CommandHandler onCommand);
