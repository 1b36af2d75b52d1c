// Handing files and folders to the desktop: the URL built from a path's bytes, "open" through the
// desktop's opener (a recording xdg-open first in PATH), "explore" through a file manager on a
// private session bus, and "open" again where no file manager is there.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <fstream>
#include <string>

#include "platform/desktop_shell.h"
#include "platform/files.h"
#include "tests/support/fake_file_manager.h"
#include "tests/support/fake_services.h"

namespace tavrel {
namespace {

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "test_desktop_shell";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}

const std::string kHostile[] = {
    "/tmp/-rf",
    "/tmp/a b \"c\" 'd'",
    "/tmp/line\nbreak/x",
    "/tmp/not-utf8-\xff\xfe",
    "/tmp/$(id);`id`&|<>*?#%\\",
    "/" + std::string(300, 'l'),
};

TEST(FileUrl, PercentEncodesEveryByteButUnreservedOnesAndSlashes) {
  EXPECT_EQ(FileUrl("/home/u/Pictures"), "file:///home/u/Pictures");
  EXPECT_EQ(FileUrl("/"), "file:///");
  EXPECT_EQ(FileUrl("/tmp/-a b\"'\n\xff~._"), "file:///tmp/-a%20b%22%27%0A%FF~._");
  EXPECT_EQ(FileUrl("/x/%41#?;&$(`)\\"), "file:///x/%2541%23%3F%3B%26%24%28%60%29%5C");
}

class DesktopShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // The desktop's opener is looked up in PATH once; ours records its arguments.
    static const std::string bin = [] {
      const std::string folder = services_root() + "/bin";
      MakeFolders(folder);
      std::ofstream(folder + "/xdg-open")
          << "#!/bin/sh\n"
             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$TAVREL_OPENED.part\"\n"
             "printf '%s\\n' \"$#\" >> \"$TAVREL_OPENED.part\"\n"
             "mv \"$TAVREL_OPENED.part\" \"$TAVREL_OPENED\"\n";
      chmod((folder + "/xdg-open").c_str(), 0755);
      setenv("PATH", (folder + ":" + getenv("PATH")).c_str(), 1);
      return folder;
    }();
    opened_ = services_root() + "/opened";
    setenv("TAVREL_OPENED", opened_.c_str(), 1);
    DeleteFileQuiet(opened_);
  }

  static const std::string& services_root() {
    static FakeServices* services = new FakeServices;  // a private folder for the whole run
    return services->Root();
  }

  // What the opener was handed: its arguments, one per line, and their count last.
  std::string Opened() {
    QElapsedTimer clock;
    clock.start();
    std::string bytes;
    while (!ReadWholeFile(opened_, bytes) && clock.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    DeleteFileQuiet(opened_);
    return bytes;
  }

  static bool WaitFor(FakeFileManager& manager, qsizetype count) {
    QElapsedTimer clock;
    clock.start();
    while (manager.Calls.size() < count && clock.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return manager.Calls.size() >= count;
  }

  std::string opened_;
  DesktopShell shell_;
};

TEST_F(DesktopShellTest, OpenHandsOneFileUrlToTheDesktopsOpener) {
  for (const std::string& path : kHostile) {
    shell_.Open(path);
    EXPECT_EQ(Opened(), FileUrl(path).toStdString() + "\n1\n") << path;
  }
}

TEST_F(DesktopShellTest, ExploreShowsTheFolderInTheFileManagerOnTheBus) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "runs on a private session bus";
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "manager");
  FakeFileManager manager;
  ASSERT_TRUE(manager.Register(bus));
  const std::string folder = services_root() + "/pics \xff";
  const std::string file = folder + "/-a.jpg";
  MakeFolders(folder);
  std::ofstream(file) << "x";

  shell_.Explore(folder);
  ASSERT_TRUE(WaitFor(manager, 1));
  shell_.Explore(file);
  ASSERT_TRUE(WaitFor(manager, 2));
  EXPECT_EQ(manager.Calls, (QStringList{"ShowFolders " + QString::fromLatin1(FileUrl(folder)),
                                        "ShowItems " + QString::fromLatin1(FileUrl(file))}));

  // With the file manager gone, explore opens the folder.
  bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
  QDBusConnection::disconnectFromBus("manager");
  shell_.Explore(folder);
  EXPECT_EQ(Opened(), FileUrl(folder).toStdString() + "\n1\n");
}

TEST_F(DesktopShellTest, ExploreWithoutASessionBusOpens) {
  if (QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "runs without a session bus";
  shell_.Explore("/tmp/-x y");
  EXPECT_EQ(Opened(), FileUrl("/tmp/-x y").toStdString() + "\n1\n");
}

}  // namespace
}  // namespace tavrel
