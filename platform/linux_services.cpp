#include "platform/linux_services.h"

#include <pwd.h>
#include <unistd.h>

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStorageInfo>
#include <cmath>
#include <cstdlib>

#include "platform/files.h"
#include "platform/wallpaper/choice.h"
#include "platform/x11/x11_session.h"
#include "platform/x11/x11_window.h"

namespace tavrel {

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
    return entry->pw_dir;
  return "/";
}

// An XDG base folder: the variable when it holds an absolute path (an empty or relative value is
// to be ignored), else the default under the home folder.
std::string XdgFolder(const char* variable, const char* defaultUnderHome) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  std::string home = HomeFolder();
  return (home == "/" ? "" : home) + "/" + defaultUnderHome;
}

std::string TavrelFolder(const char* variable, const char* defaultUnderHome) {
  std::string base = XdgFolder(variable, defaultUnderHome);
  // A base ending in "/" (or the root itself) must not give a doubled separator.
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string folder = (base == "/" ? "" : base) + "/tavrel";
  MakeFolders(folder);
  return folder;
}

}  // namespace

LinuxServices::LinuxServices() = default;
LinuxServices::~LinuxServices() = default;

std::string LinuxServices::ConfigDir() { return TavrelFolder("XDG_CONFIG_HOME", ".config"); }

std::string LinuxServices::DataDir() { return TavrelFolder("XDG_DATA_HOME", ".local/share"); }

void LinuxServices::ShowCursor(ScreenCursor cursor) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  // The hourglass is one override cursor; the arrow and the default both remove it.
  if (cursor == ScreenCursor::HourGlass) {
    if (!QGuiApplication::overrideCursor()) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // On the screen before the long work that follows, which runs no event loop.
    FlushDisplay();
  } else {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  }
}

ScreenSize LinuxServices::PrimaryScreenSize() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QSize size = screen->size();
      const qreal ratio = screen->devicePixelRatio();
      return {static_cast<int>(std::lround(size.width() * ratio)),
              static_cast<int>(std::lround(size.height() * ratio))};
    }
  }
  return X11DefaultScreenSize().value_or(ScreenSize{});
}

std::string LinuxServices::HomeDir() { return HomeFolder(); }

std::vector<std::string> LinuxServices::MountedVolumes() {
  // Qt leaves out the kernel's pseudo file systems; a file mounted over a file is no volume.
  std::vector<std::string> folders;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    std::string folder = QFile::encodeName(volume.rootPath()).toStdString();
    if (volume.isValid() && volume.isReady() && IsDirectory(folder)) folders.push_back(folder);
  }
  return folders;
}

ShellOpener& LinuxServices::Shell() { return shell_; }

WallpaperBackend& LinuxServices::Wallpaper() {
  if (!wallpaper_) wallpaper_ = ChooseWallpaper(DataDir());
  return *wallpaper_;
}

}  // namespace tavrel
