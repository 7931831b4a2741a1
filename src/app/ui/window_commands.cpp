#include "app/ui/window_commands.h"

#include "app/ui/dark_look.h"

MainMenus::MainMenus(QMenuBar& bar, CommandHandler onCommand) {
  bar.setStyleSheet(MenuBarStyleSheet());
  for (const MenuSpec& spec : kMainMenus) {
    QMenu* menu = bar.addMenu(QString::fromUtf8(spec.title));
    menus_.push_back(menu);
    for (const MenuEntry& entry : spec.entries) {
      QAction* action = menu->addAction(QString::fromUtf8(entry.text));
      action->setData(entry.id);
      int32_t id = entry.id;
      QObject::connect(action, &QAction::triggered, menu, [onCommand, id] { onCommand(id); });
      entries_.insert(id, action);
    }
  }
}

void MainMenus::Show(const MenuOptions& options) {
  for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) it.value()->setVisible(MenuEntryShown(it.key(), options));
}

QList<QShortcut*> InstallAccelerators(QWidget& window, CommandHandler onCommand) {
  QList<QShortcut*> shortcuts;
  for (const AcceleratorKey& key : kMainAccelerators) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1 + (key.functionKey - 1)), &window);
    shortcut->setContext(Qt::WindowShortcut);
    int32_t id = key.id;
    QObject::connect(shortcut, &QShortcut::activated, &window, [onCommand, id] { onCommand(id); });
    shortcuts.push_back(shortcut);
  }
  return shortcuts;
}
