#pragma once
// Opens files and folders in the desktop's programs. A path always travels whole, as one
// argument of its own: no shell, no command line to fit it into. Selecting a file asks the
// desktop's file manager (the FileManager1 service on the session bus) to show it; where no
// file manager offers that, the file's folder opens instead.
#include <QString>
#include <QStringList>

#include <functional>

#include "app/folder_opener.h"

struct DesktopLauncher {
  // Starts `program` with `arguments`, detached; false when it could not start.
  std::function<bool(const QString& program, const QStringList& arguments)> start;
  // Asks the file manager to show the file at `uri` selected; false when none offers it.
  std::function<bool(const QString& uri)> showItem;
};

// QProcess and the session bus.
DesktopLauncher SystemDesktopLauncher();

class DesktopFolderOpener : public FolderOpener {
 public:
  explicit DesktopFolderOpener(DesktopLauncher launcher = SystemDesktopLauncher()) : launcher_(std::move(launcher)) {}
  bool Open(const std::string& path, bool select) override;

 private:
  DesktopLauncher launcher_;
};
