/*
 * Answers the desktop's file manager calls on a bus by noting each URI as a line in Calls, then
 * emitting Called once per request.
 */
#include "tests/support/fake_file_manager.h"

namespace tavrel {

bool FakeFileManager::Register(QDBusConnection bus) {
  // The object goes first, so that whoever sees the name can already call the slots.
  return bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                            QDBusConnection::ExportAllSlots) &&
         bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
}

void FakeFileManager::ShowFolders(const QStringList& uris, const QString&) {
  for (const QString& uri : uris) Calls << QStringLiteral("ShowFolders ") + uri;
  emit Called();
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString&) {
  for (const QString& uri : uris) Calls << QStringLiteral("ShowItems ") + uri;
  emit Called();
}

void FakeFileManager::ShowItemProperties(const QStringList& uris, const QString&) {
  for (const QString& uri : uris) Calls << QStringLiteral("ShowItemProperties ") + uri;
  emit Called();
}

}  // namespace tavrel
