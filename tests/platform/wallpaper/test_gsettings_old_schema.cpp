// A desktop whose background schema predates "picture-uri-dark": that key is left alone (GIO
// would abort the process on a key the schema does not have).
#include <gtest/gtest.h>

#include "platform/wallpaper/gsettings_wallpaper.h"
#include "tests/platform/wallpaper/gsettings_test_env.h"
#include "tests/platform/wallpaper/wallpaper_fixtures.h"

namespace tavrel {
namespace {

const gsettings_test::Environment kEnvironment(gsettings_test::BackgroundSchema(false));

TEST(GSettingsOldSchema, SetsPictureAndOptionsWithoutTheDarkKey) {
  ASSERT_EQ(gsettings_test::Leaks(kEnvironment.Root, true), "");
  const std::string data = kEnvironment.Root + "/data/tavrel";
  ASSERT_TRUE(MakeFolders(data));
  const std::string bmp = fixtures::WriteFixture(
      data + "/$Install.bmp", fixtures::Bmp24(2, 2, [](int, int) { return 0xff123456; }));
  GSettingsWallpaper backend(data);
  // Its snapshot holds the two keys there are, both unset; one naming the dark key is refused.
  const std::optional<DesktopSnapshot> snapshot = backend.ReadSnapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(*snapshot, (DesktopSnapshot{"gsettings:org.gnome.desktop.background",
                                        {{"picture-uri", std::nullopt}, {"picture-options", std::nullopt}}}));
  EXPECT_FALSE(backend.WriteSnapshot(DesktopSnapshot{snapshot->Backend, {{"picture-uri-dark", "'file:///a.jpg'"}}}));
  ASSERT_TRUE(backend.Apply(bmp, WallpaperStyle::Stretched));

  GSettings* desktop = gsettings_test::OpenBackground();
  ASSERT_NE(desktop, nullptr);
  const std::string uri = gsettings_test::Get(desktop, "picture-uri");
  EXPECT_EQ(uri.rfind("file://" + data + "/Wallpaper-", 0), 0u) << uri;
  EXPECT_EQ(gsettings_test::Get(desktop, "picture-options"), "stretched");
  // Given back, both are unset again.
  ASSERT_TRUE(backend.WriteSnapshot(*snapshot));
  EXPECT_EQ(backend.ReadSnapshot(), snapshot);
  EXPECT_EQ(gsettings_test::Get(desktop, "picture-options"), "zoom");
  g_object_unref(desktop);
}

}  // namespace
}  // namespace tavrel
