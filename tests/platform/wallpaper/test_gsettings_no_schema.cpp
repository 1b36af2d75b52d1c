// A system without a usable desktop background schema: the GSettings backend refuses cleanly (GIO
// would abort the process on g_settings_new of a missing schema, on a schema without a path, and
// on any use of a key the schema lacks) and the services fall back to the X11 root window even on
// a GNOME-family desktop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// GIO first: Qt's keyword macros (signals) would break its headers.
#include "tests/platform/wallpaper/gsettings_test_env.h"

#include "platform/wallpaper/gsettings_wallpaper.h"
#include "platform/linux_services.h"
#include "platform/wallpaper/x11_wallpaper.h"
#include "tests/platform/wallpaper/wallpaper_fixtures.h"

namespace tavrel {
namespace {

const gsettings_test::Environment kEnvironment("");

std::string WriteInstallBitmap() {
  const std::string data = kEnvironment.Root + "/data/tavrel";
  if (!MakeFolders(data)) return {};
  return fixtures::WriteFixture(data + "/$Install.bmp",
                                fixtures::Bmp24(2, 2, [](int, int) { return 0xff123456; }));
}

TEST(GSettingsNoSchema, RefusesWithoutAborting) {
  ASSERT_EQ(gsettings_test::Leaks(kEnvironment.Root, false), "");
  EXPECT_FALSE(GSettingsWallpaper::Available());
  const std::string bmp = WriteInstallBitmap();
  ASSERT_FALSE(bmp.empty());
  const std::string data = FolderPart(bmp);
  GSettingsWallpaper backend(data);
  EXPECT_FALSE(backend.Apply(bmp, WallpaperStyle::Tiled));
  EXPECT_FALSE(backend.Apply("", WallpaperStyle::Tiled));
  EXPECT_EQ(backend.Current(), std::nullopt);
  EXPECT_FALSE(FileExists(data + "/" + GSettingsWallpaper::CopyNames[0]));
}

TEST(GSettingsNoSchema, GnomeDesktopFallsBackToTheRootWindow) {
  ASSERT_EQ(gsettings_test::Leaks(kEnvironment.Root, false), "");
  setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
  LinuxServices services;
  EXPECT_NE(dynamic_cast<X11RootWallpaper*>(&services.Wallpaper()), nullptr);
}

// Runs in a fresh process of its own (GIO reads the schemas once per process): compiles the
// schema, then uses the backend the way Tavrel does, with every GLib warning and critical made
// fatal. 0 when the backend behaved as a usable or an unusable schema calls for.
int UseBackendWith(const std::string& schemaXml, bool usable) {
  g_log_set_always_fatal(
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  gsettings_test::CompileSchema(kEnvironment.Root, schemaXml);
  const std::string leaks = gsettings_test::Leaks(kEnvironment.Root, true);
  if (!leaks.empty()) {
    std::fprintf(stderr, "not isolated: %s\n", leaks.c_str());
    return 2;
  }
  int faults = 0;
  const auto expect = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "wrong: %s\n", what);
      ++faults;
    }
  };
  expect(GSettingsWallpaper::Available() == usable, "Available()");
  const std::string bmp = WriteInstallBitmap();
  {
    GSettingsWallpaper backend(FolderPart(bmp));
    expect(backend.Apply(bmp, WallpaperStyle::Tiled) == usable, "Apply(bitmap)");
    expect(backend.Apply("", WallpaperStyle::Centred) == usable, "Apply(\"\")");
    const auto current = backend.Current();
    // After Apply(""): the desktop's colour only.
    expect(usable ? current && current->File.empty() && !current->Own : !current, "Current()");
  }
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  LinuxServices services;
  WallpaperBackend* chosen = &services.Wallpaper();
  expect(usable ? dynamic_cast<GSettingsWallpaper*>(chosen) != nullptr
                : dynamic_cast<X11RootWallpaper*>(chosen) != nullptr,
         "the backend LinuxServices chose");
  return faults == 0 ? 0 : 1;
}

std::string Schema(const std::string& attributes, const std::string& keys) {
  return "<schemalist><schema id=\"org.gnome.desktop.background\"" + attributes + ">" + keys +
         "</schema></schemalist>";
}

std::string Key(const char* name, const char* type, const char* value) {
  return std::string("<key name=\"") + name + "\" type=\"" + type + "\"><default>" + value +
         "</default></key>";
}

TEST(GSettingsNoSchema, SchemaOfAnotherShapeNeverAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: GIO not yet started
  const std::string path = " path=\"/org/gnome/desktop/background/\"";
  const std::string uri = Key("picture-uri", "s", "''");
  const std::string options = Key("picture-options", "s", "'zoom'");
  const struct {
    const char* What;
    std::string Xml;
    bool Usable;
  } cases[] = {
      {"no fixed path", Schema("", uri + options), false},
      {"no picture-uri", Schema(path, options), false},
      {"no picture-options", Schema(path, uri), false},
      {"picture-uri not a string", Schema(path, Key("picture-uri", "as", "[]") + options), false},
      {"picture-options a number", Schema(path, uri + Key("picture-options", "i", "2")), false},
      // The dark-style picture is an extra: of another type it is left alone.
      {"picture-uri-dark not a string",
       Schema(path, uri + options + Key("picture-uri-dark", "as", "[]")), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EXIT(std::exit(UseBackendWith(c.Xml, c.Usable)), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace tavrel
