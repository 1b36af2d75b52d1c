// A desktop whose background schema predates "picture-uri-dark": that key is left alone (GIO
// would abort the process on a key the schema does not have).
#include <gtest/gtest.h>

#include "platform/gsettings_wallpaper.h"
#include "tests/platform/gsettings_test_env.h"
#include "tests/platform/wallpaper_fixtures.h"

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
  ASSERT_TRUE(backend.Apply(bmp, WallpaperStyle::Stretched));

  GSettings* desktop = gsettings_test::OpenBackground();
  ASSERT_NE(desktop, nullptr);
  const std::string uri = gsettings_test::Get(desktop, "picture-uri");
  EXPECT_EQ(uri.rfind("file://" + data + "/Wallpaper-", 0), 0u) << uri;
  EXPECT_EQ(gsettings_test::Get(desktop, "picture-options"), "stretched");
  g_object_unref(desktop);
}

}  // namespace
}  // namespace tavrel
