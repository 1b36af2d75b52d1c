// The Linux services: XDG folders, the primary screen's size and the choice of wallpaper backend.
#include <gtest/gtest.h>
#include <sys/stat.h>

// GIO first: Qt's keyword macros (signals) would break its headers.
#include "tests/platform/gsettings_test_env.h"

#include <QGuiApplication>
#include <QScreen>
#include <functional>

#include "platform/gsettings_wallpaper.h"
#include "platform/linux_services.h"
#include "platform/x11_wallpaper.h"

namespace tavrel {
namespace {

// A background schema for the backend choice on a GNOME-family desktop.
const gsettings_test::Environment kEnvironment(gsettings_test::BackgroundSchema(true));

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LinuxServices, FoldersFollowXdgAndAreCreatedPrivate) {
  const std::string home = kEnvironment.Root + "/home";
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
      ScopedEnv env(f.Variable, c.Value ? c.Value->c_str() : nullptr);
      EXPECT_EQ(f.Folder(), c.Expected);
      struct stat st {};
      ASSERT_EQ(stat(c.Expected.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
}

TEST(LinuxServices, RecognisesGnomeFamilyDesktops) {
  const struct {
    const char* Desktop;
    bool Gnome;
  } cases[] = {
      {"GNOME", true},        {"ubuntu:GNOME", true},  {"Unity", true},
      {"Budgie:GNOME", true}, {"Pantheon", true},      {"GNOME-Classic:GNOME", true},
      {"GNOME-Flashback:GNOME", true}, {"gnome", true},
      {"KDE", false},         {"XFCE", false},         {"X-Cinnamon", false},
      {"MATE", false},        {"LXQt", false},         {"", false},
      {":", false},           {"GNOMEish", false},     {"ubuntu", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsGnomeFamilyDesktop(c.Desktop), c.Gnome) << c.Desktop;
}

TEST(LinuxServices, ChoosesTheBackendFromTheSession) {
  ScopedEnv data("XDG_DATA_HOME", (kEnvironment.Root + "/share").c_str());
  {
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    LinuxServices services;
    WallpaperBackend& backend = services.Wallpaper();
    EXPECT_NE(dynamic_cast<GSettingsWallpaper*>(&backend), nullptr);
    EXPECT_EQ(&services.Wallpaper(), &backend);
  }
  for (const char* other : {"KDE", "XFCE", ""}) {
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", other);
    LinuxServices services;
    EXPECT_NE(dynamic_cast<X11RootWallpaper*>(&services.Wallpaper()), nullptr) << other;
  }
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);
  LinuxServices services;
  EXPECT_NE(dynamic_cast<X11RootWallpaper*>(&services.Wallpaper()), nullptr);
}

// The X server runs a 1024 x 768 screen (scripts/with-xvfb.sh).
TEST(LinuxServices, PrimaryScreenSizeWithoutQt) {
  LinuxServices services;
  const ScreenSize size = services.PrimaryScreenSize();
  EXPECT_EQ(size.Width, 1024);
  EXPECT_EQ(size.Height, 768);

  ScopedEnv noDisplay("DISPLAY", nullptr);
  const ScreenSize none = services.PrimaryScreenSize();
  EXPECT_EQ(none.Width, 0);
  EXPECT_EQ(none.Height, 0);
}

TEST(LinuxServices, PrimaryScreenSizeIsInDevicePixels) {
  // Scaled by 2, Qt reports a 512 x 384 screen of device pixel ratio 2.
  ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
  ScopedEnv scale("QT_SCALE_FACTOR", "2");
  static int argc = 1;
  static char name[] = "test_linux_services";
  static char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  ASSERT_EQ(QGuiApplication::primaryScreen()->size().width(), 512);
  LinuxServices services;
  const ScreenSize size = services.PrimaryScreenSize();
  EXPECT_EQ(size.Width, 1024);
  EXPECT_EQ(size.Height, 768);
}

}  // namespace
}  // namespace tavrel
