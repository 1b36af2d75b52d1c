// A system without the desktop background schema: the GSettings backend refuses cleanly (GIO
// would abort the process on g_settings_new of a missing schema) and the services fall back to
// the X11 root window even on a GNOME-family desktop.
#include <gtest/gtest.h>

// GIO first: Qt's keyword macros (signals) would break its headers.
#include "tests/platform/gsettings_test_env.h"

#include "platform/gsettings_wallpaper.h"
#include "platform/linux_services.h"
#include "platform/x11_wallpaper.h"
#include "tests/platform/wallpaper_fixtures.h"

namespace tavrel {
namespace {

const gsettings_test::Environment kEnvironment("");

TEST(GSettingsNoSchema, RefusesWithoutAborting) {
  EXPECT_FALSE(GSettingsWallpaper::Available());
  const std::string data = kEnvironment.Root + "/data/tavrel";
  ASSERT_TRUE(MakeFolders(data));
  const std::string bmp = fixtures::WriteFixture(
      data + "/$Install.bmp", fixtures::Bmp24(2, 2, [](int, int) { return 0xff123456; }));
  GSettingsWallpaper backend(data);
  EXPECT_FALSE(backend.Apply(bmp, WallpaperStyle::Tiled));
  EXPECT_FALSE(backend.Apply("", WallpaperStyle::Tiled));
  EXPECT_EQ(backend.Current(), std::nullopt);
  EXPECT_FALSE(FileExists(data + "/" + GSettingsWallpaper::CopyNames[0]));
}

TEST(GSettingsNoSchema, GnomeDesktopFallsBackToTheRootWindow) {
  setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
  setenv("XDG_DATA_HOME", (kEnvironment.Root + "/share").c_str(), 1);
  LinuxServices services;
  EXPECT_NE(dynamic_cast<X11RootWallpaper*>(&services.Wallpaper()), nullptr);
}

}  // namespace
}  // namespace tavrel
