// The Linux services: XDG folders, the primary screen's size and the choice of wallpaper backend.
#include <gtest/gtest.h>
#include <sys/stat.h>

// GIO first: Qt's keyword macros (signals) would break its headers.
#include "tests/platform/wallpaper/gsettings_test_env.h"

#include <QGuiApplication>
#include <QScreen>
#include <functional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/wallpaper/gsettings_wallpaper.h"
#include "platform/linux_services.h"
#include "platform/wallpaper/choice.h"
#include "platform/wallpaper/plasma_wallpaper.h"
#include "platform/wallpaper/swaybg_wallpaper.h"
#include "platform/x11/x11_session.h"
#include "platform/wallpaper/x11_wallpaper.h"
#include "platform/wallpaper/xfconf_wallpaper.h"

namespace tavrel {
namespace {

// A background schema for the backend choice on a GNOME-family desktop.
const gsettings_test::Environment kEnvironment(gsettings_test::BackgroundSchema(true));

// Sets one environment variable for a scope, or unsets it when the value is null, and puts the
// earlier state back at the end. Objects for the same variable may nest: the inner one saves the
// outer one's value and, destroyed first, restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before the change, because a later setenv or unsetenv
    // may invalidate the pointer getenv returned.
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that did not exist is removed again, not left behind as an empty string.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// One services object serves every case while the environment changes between calls, so the
// expectations hold only if the folder is worked out anew at each call.
TEST(LinuxServices, FoldersFollowXdgAndAreCreatedPrivate) {
  const std::string home = kEnvironment.Root + "/home";
  // The defaults are built from HOME, so this keeps the folders the test makes out of the real
  // home folder.
  ScopedEnv homeEnv("HOME", home.c_str());
  const std::string elsewhere = kEnvironment.Root + "/elsewhere";
  LinuxServices services;
  const struct {
    const char* Variable;
    std::function<std::string()> Folder;
    std::string Default;
  } folders[] = {
      {"XDG_CONFIG_HOME", [&] { return services.ConfigDir(); }, home + "/.config/tavrel"},
      {"XDG_DATA_HOME", [&] { return services.DataDir(); }, home + "/.local/share/tavrel"},
  };
  for (const auto& f : folders) {
    const struct {
      // nullopt leaves the variable unset, which is a different case from setting it to an empty
      // string.
      std::optional<std::string> Value;
      std::string Expected;
    } cases[] = {
        {std::nullopt, f.Default},
        {"", f.Default},                     // empty: ignored
        {"relative/config", f.Default},      // relative: ignored
        {elsewhere + "/a", elsewhere + "/a/tavrel"},
        {elsewhere + "/b/", elsewhere + "/b/tavrel"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.Variable) + "=" + c.Value.value_or("<unset>"));
      // Has to come before the call to Folder; it ends with each pass, so no value reaches the
      // next case.
      ScopedEnv env(f.Variable, c.Value ? c.Value->c_str() : nullptr);
      EXPECT_EQ(f.Folder(), c.Expected);
      struct stat st {};
      // The folder must exist after the mere request for its name. The first three cases share the
      // default path, so the second and third also cover a folder that is already there.
      ASSERT_EQ(stat(c.Expected.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      // The mask drops the file type bits; exactly 0700 means the owner has full access and group
      // and others have none.
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
}

TEST(LinuxServices, KnowsTheDesktopsByTheirNames) {
  using D = SessionDesktop;
  const struct {
    const char* Names;
    // nullopt means that no entry was recognised, which lets a caller go on to the next clue; it
    // is not the same as the value Other.
    std::optional<SessionDesktop> Desktop;
  } cases[] = {
      {"GNOME", D::Gnome},          {"ubuntu:GNOME", D::Gnome},     {"Unity", D::Gnome},
      {"Budgie:GNOME", D::Gnome},   {"Pantheon", D::Gnome},         {"gnome", D::Gnome},
      {"GNOME-Classic:GNOME", D::Gnome}, {"GNOME-Flashback:GNOME", D::Gnome},
      {"gnome-xorg", D::Gnome},     {"X-Cinnamon", D::Cinnamon},    {"cinnamon", D::Cinnamon},
      {"MATE", D::Mate},            {"KDE", D::Kde},                {"plasma", D::Kde},
      {"plasmawayland", D::Kde},    {"plasmax11", D::Kde},          {"XFCE", D::Xfce},
      {"xfce", D::Xfce},            {"xubuntu", D::Xfce},           {"sway", D::Wlroots},
      {"river", D::Wlroots},        {"Hyprland", D::Wlroots},
      // the first known entry of a list counts; a session file's path by its name
      {"X-Generic:KDE", D::Kde},    {"KDE:GNOME", D::Kde},
      {"/usr/share/xsessions/plasma", D::Kde}, {"/usr/share/wayland-sessions/sway.desktop", D::Wlroots},
      {"LXQt", std::nullopt},       {"i3", std::nullopt},           {"", std::nullopt},
      {":", std::nullopt},          {"GNOMEish", std::nullopt},     {"ubuntu", std::nullopt},
      {"/", std::nullopt},          {".desktop", std::nullopt},
  };
  // Names are compared without regard to case but as whole entries: "gnome" and "GNOME" both
  // match, "GNOMEish" does not. A path loses its folders and its ".desktop" ending, so the sway
  // session file is looked up as "sway".
  for (const auto& c : cases) EXPECT_EQ(DesktopOfNames(c.Names), c.Desktop) << c.Names;
}

TEST(LinuxServices, ChoosesTheDesktopFromTheFirstClueThatTells) {
  using D = SessionDesktop;
  const struct {
    // The clues stand in order of rank. In the third row "i3" is unknown and the session name is
    // empty, so "plasma" decides for Kde before the flag or "Xfwm4" counts.
    SessionClues Clues;
    SessionDesktop Desktop;
  } cases[] = {
      {{"KDE", "xfce", "gnome", true, "Xfwm4"}, D::Kde},
      {{"", "xfce", "gnome", true, "KWin"}, D::Xfce},
      {{"i3", "", "plasma", true, "Xfwm4"}, D::Kde},  // an unknown name does not decide
      {{"", "", "", true, "KWin"}, D::Wlroots},        // a Wayland display before its XWayland
      {{"", "", "", false, "KWin"}, D::Kde},
      {{"", "", "", false, "Xfwm4"}, D::Xfce},
      {{"", "", "", false, "GNOME Shell"}, D::Gnome},
      {{"", "", "", false, "Mutter (Muffin)"}, D::Cinnamon},
      {{"", "", "", false, "Marco"}, D::Mate},
      {{"", "", "", false, "Openbox"}, D::Other},
      {{"", "", "", false, std::nullopt}, D::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Clues.CurrentDesktop + "|" + c.Clues.SessionName + "|" + c.Clues.DesktopSession +
                 "|" + (c.Clues.SwayIpc ? "sway" : "") + "|" + c.Clues.WindowManager.value_or("-"));
    // "Mutter (Muffin)" holds the name of GNOME's window manager too, yet must give Cinnamon, so
    // the order in which window manager names are tested matters.
    EXPECT_EQ(ChooseDesktop(c.Clues), c.Desktop);
  }
}

// A window manager announces itself on the X server the way EWMH says: a check window that
// names itself, carrying the manager's name. The test plays that part on its Xvfb.
class AnnouncedWindowManager {
 public:
  // Without an X server display_ stays null and nothing else is done; a test must check Ok()
  // before it relies on the announcement.
  explicit AnnouncedWindowManager(const char* name) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    const Window root = DefaultRootWindow(display_);
    check_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    // Xlib takes format 32 data as an array of long, whatever the width of long; Window is an
    // unsigned long, so check_ can be passed as it is.
    XChangeProperty(display_, root, checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check_), 1);
    // The window points at itself as well. This is what tells a live manager from a root property
    // left over by one that has gone.
    XChangeProperty(display_, check_, checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check_), 1);
    // Format 8 counts bytes, so the length is that of the text without its terminating zero.
    XChangeProperty(display_, check_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), static_cast<int>(strlen(name)));
    // Requests wait in this connection's buffer. The sync returns once the server has handled
    // them, so a query over another connection finds the properties.
    XSync(display_, False);
  }
  ~AnnouncedWindowManager() {
    if (!display_) return;
    // The root window outlives this connection and would keep the property, so it is deleted by
    // hand; closing the display also sends what is still buffered.
    XDeleteProperty(display_, DefaultRootWindow(display_),
                    XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
    XDestroyWindow(display_, check_);
    XCloseDisplay(display_);
  }
  bool Ok() const { return display_ != nullptr; }

 private:
  Display* display_;
  Window check_ = 0;
};

TEST(LinuxServices, ReadsTheWindowManagersName) {
  EXPECT_EQ(X11WindowManagerName(), std::nullopt);
  {
    AnnouncedWindowManager wm("Xfwm4");
    ASSERT_TRUE(wm.Ok());
    EXPECT_EQ(X11WindowManagerName(), "Xfwm4");
  }
  // The check window has gone; the root's property with it.
  EXPECT_EQ(X11WindowManagerName(), std::nullopt);

  // A stale root property whose window does not name itself is no window manager.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom checkAtom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  XChangeProperty(display, DefaultRootWindow(display), checkAtom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&other), 1);
  // Needed before the query below, or it might pass merely because the property had not reached
  // the server yet.
  XSync(display, False);
  EXPECT_EQ(X11WindowManagerName(), std::nullopt);
  // Left on the root window, the property would still be there for the tests that follow on the
  // same server.
  XDeleteProperty(display, DefaultRootWindow(display), checkAtom);
  XDestroyWindow(display, other);
  XCloseDisplay(display);
}

// Every variable that names the session, cleared for one test.
struct NoSessionNames {
  // While this object lives, a test can set a single variable with an inner ScopedEnv, and it is
  // unset again when that one ends. DISPLAY is left alone, so the window manager can still be
  // asked.
  ScopedEnv Current{"XDG_CURRENT_DESKTOP", nullptr};
  ScopedEnv Session{"XDG_SESSION_DESKTOP", nullptr};
  ScopedEnv Desktop{"DESKTOP_SESSION", nullptr};
  ScopedEnv Sway{"SWAYSOCK", nullptr};
  ScopedEnv Wayland{"WAYLAND_DISPLAY", nullptr};
};

template <typename Backend>
bool Chosen(LinuxServices& services) {
  // The pointer form of dynamic_cast gives null on a mismatch instead of throwing. It also accepts
  // a class derived from Backend.
  return dynamic_cast<Backend*>(&services.Wallpaper()) != nullptr;
}

TEST(LinuxServices, ChoosesTheBackendFromTheSession) {
  ScopedEnv data("XDG_DATA_HOME", (kEnvironment.Root + "/share").c_str());
  NoSessionNames clean;
  {
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    LinuxServices services;
    WallpaperBackend& backend = services.Wallpaper();
    EXPECT_TRUE(Chosen<GSettingsWallpaper>(services));
    // A second call must return the very same object, so the choice is made once per services
    // object.
    EXPECT_EQ(&services.Wallpaper(), &backend);
  }
  const struct {
    const char* Variable;
    const char* Value;
    std::function<bool(LinuxServices&)> Chosen;
  } cases[] = {
      {"XDG_CURRENT_DESKTOP", "KDE", Chosen<PlasmaWallpaper>},
      {"XDG_SESSION_DESKTOP", "KDE", Chosen<PlasmaWallpaper>},
      {"DESKTOP_SESSION", "plasma", Chosen<PlasmaWallpaper>},
      {"XDG_CURRENT_DESKTOP", "XFCE", Chosen<XfconfWallpaper>},
      {"DESKTOP_SESSION", "xfce", Chosen<XfconfWallpaper>},
      {"XDG_CURRENT_DESKTOP", "sway", Chosen<SwaybgWallpaper>},
      {"SWAYSOCK", "/run/user/1000/sway-ipc.sock", Chosen<X11RootWallpaper>},  // no Wayland display
      {"XDG_CURRENT_DESKTOP", "i3", Chosen<X11RootWallpaper>},
      {"XDG_CURRENT_DESKTOP", "", Chosen<X11RootWallpaper>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Variable) + "=" + c.Value);
    ScopedEnv variable(c.Variable, c.Value);
    // Made after the variable is set and anew for each case, since a services object keeps the
    // backend it has chosen.
    LinuxServices services;
    EXPECT_TRUE(c.Chosen(services));
  }
  {
    // sway itself manages its swaybg: Tavrel goes through its IPC.
    ScopedEnv sway("SWAYSOCK", "/run/user/1000/sway-ipc.sock");
    // The Wayland display makes the difference: in the table above, SWAYSOCK alone leads to the
    // X11 root window.
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-1");
    LinuxServices services;
    EXPECT_TRUE(Chosen<SwayWallpaper>(services));
    // Rules out that SwayWallpaper is matched as a kind of SwaybgWallpaper, which would make the
    // checks for the latter ambiguous.
    EXPECT_FALSE(Chosen<SwaybgWallpaper>(services));
  }
  {
    // Another wlroots compositor, which leaves swaybg to the user.
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "sway");
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-1");
    LinuxServices services;
    EXPECT_TRUE(Chosen<SwaybgWallpaper>(services));
  }
  // A Wayland session (weston, say) whose desktop Tavrel has no backend for: its Xwayland's root
  // window shows nothing, so no backend takes a wallpaper. A desktop that is known still gets
  // its own.
  for (const char* desktop : {"", "weston", "i3"}) {
    SCOPED_TRACE(std::string("Wayland, XDG_CURRENT_DESKTOP=") + desktop);
    // The same "i3" without a Wayland display gets the X11 root window in the table above, so this
    // variable alone turns the result.
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-1");
    ScopedEnv current("XDG_CURRENT_DESKTOP", desktop);
    LinuxServices services;
    EXPECT_TRUE(Chosen<NoDesktopWallpaper>(services));
    EXPECT_FALSE(services.Wallpaper().Apply("/a.bmp", WallpaperStyle::Tiled));
    EXPECT_EQ(services.Wallpaper().Current(), std::nullopt);
  }
  {
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-1");
    ScopedEnv current("XDG_CURRENT_DESKTOP", "KDE");
    LinuxServices services;
    EXPECT_TRUE(Chosen<PlasmaWallpaper>(services));
  }
  {
    // With every session variable cleared, only the name on the X server is left to decide.
    AnnouncedWindowManager wm("KWin");
    ASSERT_TRUE(wm.Ok());
    LinuxServices services;
    EXPECT_TRUE(Chosen<PlasmaWallpaper>(services));
  }
  // The announcement has been withdrawn by now, so no clue remains and the root window is the last
  // resort.
  LinuxServices services;
  EXPECT_TRUE(Chosen<X11RootWallpaper>(services));
}

// The X server runs a 1024 x 768 screen (scripts/with-xvfb.sh).
TEST(LinuxServices, PrimaryScreenSizeWithoutQt) {
  LinuxServices services;
  const ScreenSize size = services.PrimaryScreenSize();
  EXPECT_EQ(size.Width, 1024);
  EXPECT_EQ(size.Height, 768);

  ScopedEnv noDisplay("DISPLAY", nullptr);
  // The same object is asked again, so the size may not be remembered from the first call; 0 x 0
  // stands for a screen that cannot be read.
  const ScreenSize none = services.PrimaryScreenSize();
  EXPECT_EQ(none.Width, 0);
  EXPECT_EQ(none.Height, 0);
}

TEST(LinuxServices, PrimaryScreenSizeIsInDevicePixels) {
  // Scaled by 2, Qt reports a 512 x 384 screen of device pixel ratio 2.
  ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
  ScopedEnv scale("QT_SCALE_FACTOR", "2");
  // QGuiApplication keeps a reference to argc and uses argv for as long as it lives; static
  // storage outlasts it.
  static int argc = 1;
  static char name[] = "test_linux_services";
  static char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  // Shows that the scaling took effect, 1024 / 2 = 512; without it the sizes below would prove
  // nothing.
  ASSERT_EQ(QGuiApplication::primaryScreen()->size().width(), 512);
  LinuxServices services;
  const ScreenSize size = services.PrimaryScreenSize();
  // The logical size times the ratio: 512 x 2 = 1024 and 384 x 2 = 768, the same as read without
  // Qt.
  EXPECT_EQ(size.Width, 1024);
  EXPECT_EQ(size.Height, 768);
}

}  // namespace
}  // namespace tavrel
