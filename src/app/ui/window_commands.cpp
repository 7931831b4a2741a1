#include "app/ui/window_commands.h"

#include "app/ui/dark_look.h"

namespace {

QKeySequence FunctionKey(int n) { return QKeySequence(Qt::Key_F1 + (n - 1)); }

// The entry shows the key in its menu's key column, but the key belongs to the window's
// accelerator alone: a second owner would make Qt call the key ambiguous and run neither
// (as soon as the menu bar holds the focus, after a menu was opened with Alt).
void ShowFunctionKey(QAction& action, int n) {
  if (n == 0) return;
  action.setText(action.text() + QLatin1Char('\t') + FunctionKey(n).toString(QKeySequence::NativeText));
}

}  // namespace

MainMenus::MainMenus(QMenuBar& bar, CommandHandler onCommand) {
  bar.setStyleSheet(MenuBarStyleSheet());
  for (const MenuSpec& spec : kMainMenus) {
    // Alt and the first letter opens the menu.
    QMenu* menu = bar.addMenu(QStringLiteral("&") + QString::fromUtf8(spec.title));
    menus_.push_back(menu);
    ShowDisabledMenuEntries(*menu);
    for (const MenuEntry& entry : spec.entries) {
      QAction* action = menu->addAction(QString::fromUtf8(entry.text));
      action->setData(entry.id);
      ShowFunctionKey(*action, EntryFunctionKey(entry.id));
      int32_t id = entry.id;
      QObject::connect(action, &QAction::triggered, menu, [onCommand, id] { onCommand(id); });
      entries_.insert(id, action);
    }
  }
}

void MainMenus::Show(const MenuOptions& options) {
  for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) it.value()->setVisible(MenuEntryShown(it.key(), options));
}

void MainMenus::EnableModeCommands(bool enabled) {
  for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
    if (IsModeCommand(it.key())) it.value()->setEnabled(enabled);
}

QList<QShortcut*> InstallAccelerators(QWidget& window, CommandHandler onCommand) {
  QList<QShortcut*> shortcuts;
  for (const AcceleratorKey& key : kMainAccelerators) {
    auto* shortcut = new QShortcut(FunctionKey(key.functionKey), &window);
    shortcut->setContext(Qt::WindowShortcut);
    int32_t id = key.id;
    QObject::connect(shortcut, &QShortcut::activated, &window, [onCommand, id] { onCommand(id); });
    shortcuts.push_back(shortcut);
  }
  return shortcuts;
}
