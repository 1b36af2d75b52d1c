#pragma once
// Which desktop runs the session, and the wallpaper backend that suits it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// The backend of the running desktop (RunningDesktop), its working files in DataDir: GSettings on
// Cinnamon, MATE or a GNOME-family desktop with its schema installed, Plasma's scripting on KDE,
// xfconf on XFCE, sway's IPC on sway, swaybg on other wlroots compositors, else the X11 root
// window; in a Wayland session ($WAYLAND_DISPLAY set) never the X11 root window,
// NoDesktopWallpaper instead.
std::unique_ptr<WallpaperBackend> ChooseWallpaper(const std::string& DataDir);

}  // namespace tavrel
