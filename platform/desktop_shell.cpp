#include "platform/desktop_shell.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

#include "platform/files.h"

namespace tavrel {

namespace {

bool FileManagerOffered(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* daemon = bus.interface();
  if (!daemon) return false;
  const QString name = QString::fromLatin1(FileManagerService);
  if (daemon->isServiceRegistered(name)) return true;
  const QDBusReply<QStringList> startable = daemon->call(QStringLiteral("ListActivatableNames"));
  return startable.isValid() && startable.value().contains(name);
}

void OpenUrl(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromEncoded(FileUrl(path), QUrl::StrictMode));
}

}  // namespace

QByteArray FileUrl(const std::string& path) {
  return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");
}

void DesktopShell::Open(const std::string& path) { OpenUrl(path); }

void DesktopShell::Explore(const std::string& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!FileManagerOffered(bus)) {
    Open(path);
    return;
  }
  const bool file = FileExists(path);
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(FileManagerService), QStringLiteral("/org/freedesktop/FileManager1"),
      QString::fromLatin1(FileManagerService),
      file ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
  call << QStringList{QString::fromLatin1(FileUrl(path))} << QString();
  // Not waited for, since a file manager may take its time to start. A name that the bus offers
  // but cannot start (a file manager removed, its service file left behind) answers with an
  // error: then the folder is opened after all. No answer in time means it is still starting.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path, watcher] {
    const QDBusError::ErrorType error = watcher->error().type();
    if (watcher->isError() && error != QDBusError::NoReply && error != QDBusError::Timeout)
      OpenUrl(path);
    watcher->deleteLater();
  });
}

}  // namespace tavrel
