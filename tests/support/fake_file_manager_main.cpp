// A stand-in file manager for the end-to-end tests: owns org.freedesktop.FileManager1 on the
// session bus and appends every call to the file named by its argument, one line per URI.
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#include "tests/support/fake_file_manager.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: fake_file_manager <log file>\n");
    return 2;
  }
  const QString log = QString::fromLocal8Bit(argv[1]);
  tavrel::FakeFileManager manager;
  QObject::connect(&manager, &tavrel::FakeFileManager::Called, [&] {
    QFile file(log);
    if (!file.open(QIODevice::Append)) return;
    file.write(manager.Calls.join(QLatin1Char('\n')).toUtf8() + "\n");
    manager.Calls.clear();
  });
  if (!manager.Register(QDBusConnection::sessionBus())) {
    std::fprintf(stderr, "fake_file_manager: cannot own org.freedesktop.FileManager1\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
