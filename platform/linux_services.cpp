#include "platform/linux_services.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStorageInfo>
#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "platform/files.h"
#include "platform/wallpaper/gsettings_wallpaper.h"
#include "platform/wallpaper/plasma_wallpaper.h"
#include "platform/wallpaper/swaybg_wallpaper.h"
#include "platform/x11/x11_session.h"
#include "platform/x11/x11_window.h"
#include "platform/wallpaper/x11_wallpaper.h"
#include "platform/wallpaper/xfconf_wallpaper.h"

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

std::optional<SessionDesktop> DesktopOfNames(std::string_view names) {
  struct Known {
    const char* Name;
    SessionDesktop Desktop;
  };
  static constexpr Known kNames[] = {
      // $XDG_CURRENT_DESKTOP entries
      {"GNOME", SessionDesktop::Gnome}, {"GNOME-Classic", SessionDesktop::Gnome},
      {"GNOME-Flashback", SessionDesktop::Gnome}, {"Unity", SessionDesktop::Gnome},
      {"Budgie", SessionDesktop::Gnome}, {"Pantheon", SessionDesktop::Gnome},
      {"X-Cinnamon", SessionDesktop::Cinnamon}, {"Cinnamon", SessionDesktop::Cinnamon},
      {"MATE", SessionDesktop::Mate}, {"KDE", SessionDesktop::Kde},
      {"XFCE", SessionDesktop::Xfce}, {"sway", SessionDesktop::Wlroots},
      {"river", SessionDesktop::Wlroots}, {"Wayfire", SessionDesktop::Wlroots},
      {"labwc", SessionDesktop::Wlroots}, {"Hyprland", SessionDesktop::Wlroots},
      {"dwl", SessionDesktop::Wlroots}, {"hikari", SessionDesktop::Wlroots},
      // session names that differ from those
      {"gnome-xorg", SessionDesktop::Gnome}, {"gnome-wayland", SessionDesktop::Gnome},
      {"budgie-desktop", SessionDesktop::Gnome}, {"cinnamon2d", SessionDesktop::Cinnamon},
      {"cinnamon-wayland", SessionDesktop::Cinnamon}, {"plasma", SessionDesktop::Kde},
      {"plasmawayland", SessionDesktop::Kde}, {"plasmax11", SessionDesktop::Kde},
      {"kde-plasma", SessionDesktop::Kde}, {"xubuntu", SessionDesktop::Xfce},
      {"xfce4", SessionDesktop::Xfce},
  };
  while (!names.empty()) {
    const size_t colon = names.find(':');
    std::string name(names.substr(0, colon));
    // A session file's path names the session by its file name.
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > 8 && strcasecmp(name.c_str() + name.size() - 8, ".desktop") == 0)
      name.resize(name.size() - 8);
    for (const Known& known : kNames)
      if (strcasecmp(name.c_str(), known.Name) == 0) return known.Desktop;
    if (colon == std::string_view::npos) break;
    names.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<SessionDesktop> DesktopOfWindowManager(std::string_view name) {
  struct Known {
    const char* Name;
    SessionDesktop Desktop;
  };
  static constexpr Known kWindowManagers[] = {
      {"GNOME Shell", SessionDesktop::Gnome},      {"Mutter", SessionDesktop::Gnome},
      {"Mutter (Muffin)", SessionDesktop::Cinnamon}, {"Muffin", SessionDesktop::Cinnamon},
      {"Marco", SessionDesktop::Mate},             {"Metacity (Marco)", SessionDesktop::Mate},
      {"KWin", SessionDesktop::Kde},               {"Xfwm4", SessionDesktop::Xfce},
  };
  const std::string text(name);
  for (const Known& known : kWindowManagers)
    if (strcasecmp(text.c_str(), known.Name) == 0) return known.Desktop;
  return std::nullopt;
}

SessionDesktop ChooseDesktop(const SessionClues& clues) {
  for (const std::string* names : {&clues.CurrentDesktop, &clues.SessionName, &clues.DesktopSession})
    if (auto desktop = DesktopOfNames(*names)) return *desktop;
  if (clues.SwayIpc) return SessionDesktop::Wlroots;
  if (clues.WindowManager)
    if (auto desktop = DesktopOfWindowManager(*clues.WindowManager)) return *desktop;
  return SessionDesktop::Other;
}

SessionDesktop RunningDesktop() {
  auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  SessionClues clues;
  clues.CurrentDesktop = variable("XDG_CURRENT_DESKTOP");
  clues.SessionName = variable("XDG_SESSION_DESKTOP");
  clues.DesktopSession = variable("DESKTOP_SESSION");
  clues.SwayIpc = !variable("WAYLAND_DISPLAY").empty() && !variable("SWAYSOCK").empty();
  SessionDesktop desktop = ChooseDesktop(clues);
  if (desktop == SessionDesktop::Other) {
    clues.WindowManager = X11WindowManagerName();
    desktop = ChooseDesktop(clues);
  }
  return desktop;
}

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
  if (!wallpaper_) {
    switch (RunningDesktop()) {
      case SessionDesktop::Gnome:
        if (GSettingsWallpaper::Available())
          wallpaper_ = std::make_unique<GSettingsWallpaper>(DataDir());
        break;
      case SessionDesktop::Kde:
        wallpaper_ = std::make_unique<PlasmaWallpaper>(DataDir());
        break;
      case SessionDesktop::Xfce:
        wallpaper_ = std::make_unique<XfconfWallpaper>(DataDir());
        break;
      case SessionDesktop::Wlroots: {
        // sway manages its own swaybg, through its IPC; other compositors leave swaybg to the user.
        const char* sway = std::getenv("SWAYSOCK");
        if (sway && *sway && std::getenv("WAYLAND_DISPLAY"))
          wallpaper_ = std::make_unique<SwayWallpaper>(DataDir(), sway);
        else
          wallpaper_ = std::make_unique<SwaybgWallpaper>(DataDir());
        break;
      }
      case SessionDesktop::Cinnamon:
        if (CinnamonWallpaper::Available())
          wallpaper_ = std::make_unique<CinnamonWallpaper>(DataDir());
        break;
      case SessionDesktop::Mate:
        if (MateWallpaper::Available()) wallpaper_ = std::make_unique<MateWallpaper>(DataDir());
        break;
      case SessionDesktop::Other:
        break;
    }
    // The root window of a Wayland session's Xwayland is not the desktop: a pixmap set there
    // shows nowhere.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wallpaper_ && wayland && *wayland) wallpaper_ = std::make_unique<NoDesktopWallpaper>();
    if (!wallpaper_) wallpaper_ = std::make_unique<X11RootWallpaper>(DataDir());
  }
  return *wallpaper_;
}

}  // namespace tavrel
