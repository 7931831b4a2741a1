/*
 * Opens a path through the two callbacks of a DesktopLauncher. A plain open passes the path to
 * xdg-open as its only argument. A selecting open first asks the file manager on the session bus
 * to show the file, and falls back to opening the file's folder.
 */
#include "app/ui/desktop_folder_opener.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "app/ui/qt_text.h"

namespace {

constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kOpener = "xdg-open";

bool FileManagerAvailable(const QDBusConnection& bus) {
  QDBusConnectionInterface* daemon = bus.interface();
  if (daemon == nullptr) return false;
  // A service that is not running yet, but that the bus can start on demand, counts as available
  // too.
  if (daemon->isServiceRegistered(kFileManagerService)) return true;
  QDBusReply<QStringList> activatable = daemon->call("ListActivatableNames");
  return activatable.isValid() && activatable.value().contains(kFileManagerService);
}

bool ShowItemOnSessionBus(const QString& uri) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !FileManagerAvailable(bus)) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService, "ShowItems");
  // ShowItems takes a list of URIs and a startup id; the id is left empty.
  call << QStringList{uri} << QString();
  return bus.send(call);  // the file manager answers when it has opened; nobody waits for it
}

}  // namespace

DesktopLauncher SystemDesktopLauncher() {
  return {
      .start = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
      },
      .showItem = ShowItemOnSessionBus,
  };
}

bool DesktopFolderOpener::Open(const std::string& path, bool select) {
  if (path.empty()) return false;
  QString target = ToQString(path);
  if (!select) return launcher_.start(kOpener, {target});
  if (launcher_.showItem(QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded))) return true;
  return launcher_.start(kOpener, {QFileInfo(target).absolutePath()});
}
