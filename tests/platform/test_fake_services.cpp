// The shared fake that other tests stand on: it must record what a real desktop would have seen
// at the moment of each change, and leave no trace behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "tests/support/fake_services.h"

namespace tavrel {
namespace {

// One path is rewritten and then deleted between calls, so a fake that kept only the name and read
// the file later would report the wrong bytes for the earlier calls.
TEST(FakeServices, RecordsTheBitmapAsItWasAtTheCall) {
  FakeServices fake;
  const std::string bmp = fake.DataDir() + "/$Install.bmp";
  ASSERT_TRUE(WriteFileAtomic(bmp, "first"));
  EXPECT_TRUE(Os().Wallpaper().Apply(bmp, WallpaperStyle::Tiled));
  ASSERT_TRUE(WriteFileAtomic(bmp, "second"));
  // Stays false for the calls that follow. Refused calls are recorded as well, hence four entries
  // below.
  fake.Paper.Result = false;
  EXPECT_FALSE(Os().Wallpaper().Apply(bmp, WallpaperStyle::Stretched));
  DeleteFileQuiet(bmp);
  EXPECT_FALSE(Os().Wallpaper().Apply(bmp, WallpaperStyle::Centred));
  EXPECT_FALSE(Os().Wallpaper().Apply("", WallpaperStyle::Centred));

  ASSERT_EQ(fake.Paper.Calls.size(), 4u);
  const struct {
    std::string File;
    WallpaperStyle Style;
    bool Existed;
    std::string Bytes;
  } expected[] = {
      {bmp, WallpaperStyle::Tiled, true, "first"},
      {bmp, WallpaperStyle::Stretched, true, "second"},
      {bmp, WallpaperStyle::Centred, false, ""},
      {"", WallpaperStyle::Centred, false, ""},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fake.Paper.Calls[i].File, expected[i].File);
    EXPECT_EQ(fake.Paper.Calls[i].Style, expected[i].Style);
    EXPECT_EQ(fake.Paper.Calls[i].Existed, expected[i].Existed);
    EXPECT_EQ(fake.Paper.Calls[i].Bytes, expected[i].Bytes);
  }

  // The calls to Apply above do not change what Current reports; a test sets that itself.
  EXPECT_EQ(Os().Wallpaper().Current(), std::nullopt);
  fake.Paper.CurrentWallpaper = DesktopWallpaper{"/pics/a.bmp", WallpaperStyle::Tiled};
  ASSERT_TRUE(Os().Wallpaper().Current());
  EXPECT_EQ(Os().Wallpaper().Current()->File, "/pics/a.bmp");
}

TEST(FakeServices, GivesATemporaryHomeThatGoesAway) {
  std::string root;
  {
    FakeServices outer;
    {
      // Fakes nest: the newest one answers Os(), and its end gives the place back to the outer
      // one, as checked after this block.
      FakeServices fake;
      fake.Screen = {640, 480};
      EXPECT_EQ(&Os(), &fake);
      EXPECT_EQ(Os().PrimaryScreenSize().Width, 640);
      root = fake.Root();
      EXPECT_NE(root, outer.Root());
      for (const std::string& folder : {Os().ConfigDir(), Os().DataDir()}) {
        // rfind from position 0 is a prefix test. The slash keeps a sibling whose name merely
        // starts with root from passing.
        EXPECT_EQ(folder.rfind(root + "/", 0), 0u) << folder;
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
      }
      EXPECT_NE(Os().ConfigDir(), Os().DataDir());
      // Leaves a file behind, so the clean-up has to remove a folder that is not empty.
      ASSERT_TRUE(WriteFileAtomic(Os().ConfigDir() + "/Tavrel.ini", "[Prefs]\n"));
    }
    EXPECT_FALSE(IsDirectory(root));
    EXPECT_EQ(&Os(), &outer);
    // The outer fake still has its default size, untouched by the 640 by 480 set on the inner one.
    EXPECT_EQ(Os().PrimaryScreenSize().Width, 1024);
    EXPECT_EQ(Os().PrimaryScreenSize().Height, 768);
  }
}

}  // namespace
}  // namespace tavrel
