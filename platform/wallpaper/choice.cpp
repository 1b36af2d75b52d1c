/*
 * Works out which desktop runs the session from environment variables and, failing those, the X
 * window manager's name, then builds the wallpaper backend to match. Two lookup tables turn names
 * into a SessionDesktop, and ChooseDesktop applies them to a set of clues in order of preference.
 * RunningDesktop gathers the clues in two passes, so that the X server is asked only when the
 * environment leaves the answer open. ChooseWallpaper switches on the result, and a desktop whose
 * backend is unavailable falls through to the same fallbacks as an unknown one.
 */
#include "platform/wallpaper/choice.h"

#include <strings.h>

#include <cstdlib>

#include "platform/wallpaper/gsettings_wallpaper.h"
#include "platform/wallpaper/plasma_wallpaper.h"
#include "platform/wallpaper/swaybg_wallpaper.h"
#include "platform/wallpaper/x11_wallpaper.h"
#include "platform/wallpaper/xfconf_wallpaper.h"
#include "platform/x11/x11_session.h"

namespace tavrel {

std::optional<SessionDesktop> DesktopOfNames(std::string_view names) {
  struct Known {
    const char* Name;
    SessionDesktop Desktop;
  };
  // Entries are compared whole and without regard to case, and no name appears twice, so their
  // order does not matter.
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
    // The entry is copied because strcasecmp needs a terminated string, which a slice of the view
    // is not. In "ubuntu:GNOME", "ubuntu" matches nothing and the next round finds GNOME.
    std::string name(names.substr(0, colon));
    // A session file's path names the session by its file name.
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    // The length test keeps the subtraction from wrapping on short names.
    // "/usr/share/xsessions/plasma.desktop" has become "plasma.desktop" by now and ends as
    // "plasma".
    if (name.size() > 8 && strcasecmp(name.c_str() + name.size() - 8, ".desktop") == 0)
      name.resize(name.size() - 8);
    for (const Known& known : kNames)
      if (strcasecmp(name.c_str(), known.Name) == 0) return known.Desktop;
    // The last entry has no colon after it. Without this break, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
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
  // Whole names are compared, which is what keeps "Mutter (Muffin)" on Cinnamon apart from plain
  // "Mutter" on GNOME.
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
  // A variable that is set but unknown does not end the search: "foo" in the first and "xubuntu"
  // in the third still gives Xfce.
  for (const std::string* names : {&clues.CurrentDesktop, &clues.SessionName, &clues.DesktopSession})
    if (auto desktop = DesktopOfNames(*names)) return *desktop;
  if (clues.SwayIpc) return SessionDesktop::Wlroots;
  if (clues.WindowManager)
    if (auto desktop = DesktopOfWindowManager(*clues.WindowManager)) return *desktop;
  return SessionDesktop::Other;
}

SessionDesktop RunningDesktop() {
  // An unset variable becomes an empty string, since a std::string must not be built from a null
  // pointer.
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
  // The names and the sway clue gave nothing, so in the second pass only the window manager can
  // change the result.
  if (desktop == SessionDesktop::Other) {
    clues.WindowManager = X11WindowManagerName();
    desktop = ChooseDesktop(clues);
  }
  return desktop;
}

std::unique_ptr<WallpaperBackend> ChooseWallpaper(const std::string& dataDir) {
  std::unique_ptr<WallpaperBackend> wallpaper;
  switch (RunningDesktop()) {
    case SessionDesktop::Gnome:
      // When this is false the pointer stays null, and the fallbacks after the switch decide.
      if (GSettingsWallpaper::Available())
        wallpaper = std::make_unique<GSettingsWallpaper>(dataDir);
      break;
    case SessionDesktop::Kde:
      wallpaper = std::make_unique<PlasmaWallpaper>(dataDir);
      break;
    case SessionDesktop::Xfce:
      wallpaper = std::make_unique<XfconfWallpaper>(dataDir);
      break;
    case SessionDesktop::Wlroots: {
      // sway manages its own swaybg, through its IPC; other compositors leave swaybg to the user.
      const char* sway = std::getenv("SWAYSOCK");
      // The socket is tested again because a name alone, such as "river", also leads to this case.
      if (sway && *sway && std::getenv("WAYLAND_DISPLAY"))
        wallpaper = std::make_unique<SwayWallpaper>(dataDir, sway);
      else
        wallpaper = std::make_unique<SwaybgWallpaper>(dataDir);
      break;
    }
    case SessionDesktop::Cinnamon:
      if (CinnamonWallpaper::Available())
        wallpaper = std::make_unique<CinnamonWallpaper>(dataDir);
      break;
    case SessionDesktop::Mate:
      if (MateWallpaper::Available()) wallpaper = std::make_unique<MateWallpaper>(dataDir);
      break;
    case SessionDesktop::Other:
      break;
  }
  // The root window of a Wayland session's Xwayland is not the desktop: a pixmap set there
  // shows nowhere.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // This must come before the root window fallback, which takes whatever is still null. GNOME
  // without a usable schema thus gets NoDesktopWallpaper under Wayland and X11RootWallpaper
  // otherwise.
  if (!wallpaper && wayland && *wayland) wallpaper = std::make_unique<NoDesktopWallpaper>();
  if (!wallpaper) wallpaper = std::make_unique<X11RootWallpaper>(dataDir);
  return wallpaper;
}

}  // namespace tavrel
