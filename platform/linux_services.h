#pragma once
// The services on Linux: XDG folders, the primary screen, and the wallpaper backend that suits
// the running session.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop_shell.h"
#include "platform/services.h"

namespace tavrel {

// The desktops whose wallpaper Tavrel sets through the desktop's own means; Other is every
// other session, where the X11 root window shows the wallpaper.
enum class SessionDesktop { Gnome, Cinnamon, Mate, Kde, Xfce, Wlroots, Other };

// The desktop that a desktop name stands for: an entry of $XDG_CURRENT_DESKTOP (a ":"-separated
// list, the first known entry counts) or a session name as $XDG_SESSION_DESKTOP and
// $DESKTOP_SESSION hold them ("plasma", "xubuntu", or the path of a session file). Nothing when no
// name is known. Case does not matter.
std::optional<SessionDesktop> DesktopOfNames(std::string_view names);

// The desktop that an X window manager's announced name stands for ("KWin", "Xfwm4", ...).
std::optional<SessionDesktop> DesktopOfWindowManager(std::string_view name);

// What tells the running session's desktop, in the order it is asked.
struct SessionClues {
  std::string CurrentDesktop;  // $XDG_CURRENT_DESKTOP
  std::string SessionName;     // $XDG_SESSION_DESKTOP
  std::string DesktopSession;  // $DESKTOP_SESSION
  bool SwayIpc = false;        // $SWAYSOCK: a sway compositor runs the Wayland display
  std::optional<std::string> WindowManager;  // the X window manager's name
};
// The first of the three names that is known decides; then the display: a sway Wayland display,
// then the X window manager; else Other.
SessionDesktop ChooseDesktop(const SessionClues& clues);
// The clues of the running session (the X server is asked only when the names do not tell).
SessionDesktop RunningDesktop();

// A session whose desktop offers no way to show a wallpaper (a Wayland compositor Tavrel has no
// backend for, weston for one: the root window of its Xwayland is nobody's desktop). Every
// change is refused; there is no wallpaper to read.
class NoDesktopWallpaper : public WallpaperBackend {
 public:
  bool Apply(const std::string&, WallpaperStyle) override { return false; }
  std::optional<DesktopWallpaper> Current() override { return std::nullopt; }
  bool OffersAWay() const override { return false; }
};

class LinuxServices : public Services {
 public:
  LinuxServices();
  ~LinuxServices() override;

  // $XDG_CONFIG_HOME/tavrel, or ~/.config/tavrel when that is unset, empty or relative.
  std::string ConfigDir() override;
  // $XDG_DATA_HOME/tavrel, or ~/.local/share/tavrel when that is unset, empty or relative.
  std::string DataDir() override;
  // From Qt's primary screen when a QGuiApplication runs, else from the X server's default
  // screen; 0 x 0 when neither can tell.
  ScreenSize PrimaryScreenSize() override;
  // The backend of the running desktop (RunningDesktop), chosen at the first call: GSettings on
  // Cinnamon, MATE or a GNOME-family desktop with its schema installed, Plasma's scripting on
  // KDE, xfconf on XFCE, sway's IPC on sway, swaybg on other wlroots compositors, else the X11
  // root window; in a Wayland session ($WAYLAND_DISPLAY set) never the X11 root window,
  // NoDesktopWallpaper instead.
  WallpaperBackend& Wallpaper() override;
  // $HOME when it is absolute, else the password database's home folder, else "/".
  std::string HomeDir() override;
  // The mount points of the mounted volumes other than the kernel's pseudo file systems.
  std::vector<std::string> MountedVolumes() override;
  ShellOpener& Shell() override;
  // Qt's override cursor, on the screen at once; nothing before the QGuiApplication exists.
  void ShowCursor(ScreenCursor cursor) override;

 private:
  std::unique_ptr<WallpaperBackend> wallpaper_;
  DesktopShell shell_;
};

}  // namespace tavrel
