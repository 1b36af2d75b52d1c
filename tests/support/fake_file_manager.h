#pragma once
// A file manager on the session bus for tests: it owns org.freedesktop.FileManager1 and records
// the calls it receives as lines "ShowFolders <uri>" / "ShowItems <uri>", one per URI.
#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace tavrel {

class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  // Registers on the connection; false when the name or the object could not be taken.
  bool Register(QDBusConnection bus);

  QStringList Calls;

 signals:
  void Called();

 public slots:
  void ShowFolders(const QStringList& uris, const QString& startupId);
  void ShowItems(const QStringList& uris, const QString& startupId);
  void ShowItemProperties(const QStringList& uris, const QString& startupId);
};

}  // namespace tavrel
