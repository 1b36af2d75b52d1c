// The GSettings backend against the keyfile backend and a schema compiled by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/wallpaper/gsettings_wallpaper.h"
#include "tests/platform/wallpaper/gsettings_test_env.h"
#include "tests/platform/wallpaper/wallpaper_fixtures.h"

namespace tavrel {
namespace {

using gsettings_test::Get;
using gsettings_test::OpenBackground;

// Built before main runs, so the compiled schema and the redirected root are in place before the
// first test starts GIO. Passing true includes the "picture-uri-dark" key, which the first test
// below checks. kRoot refers to a member of this object, so it has to stay declared after it.
const gsettings_test::Environment kEnvironment(gsettings_test::BackgroundSchema(true));
const std::string& kRoot = kEnvironment.Root;

std::string Bitmap(QRgb colour) {
  return fixtures::Bmp24(3, 2, [&](int, int) { return colour; });
}

// A file that cannot be read gives "<missing>" rather than an empty string, so a lost copy never
// compares equal to an empty one.
std::string Read(const std::string& path) {
  std::string bytes;
  return ReadWholeFile(path, bytes) ? bytes : "<missing>";
}

// The expected URI comes from GLib's own encoder, not from the backend. The path must be absolute;
// for one GLib refuses, the result is empty. GLib allocates the string, so it is copied and then
// freed here.
std::string UriOf(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string result = uri ? uri : "";
  g_free(uri);
  return result;
}

// The tests share one settings store but not one data folder: SetUp resets the three picture keys
// and gives each test a new folder. The fixture reads settings through its own GSettings object,
// apart from the backend under test.
class GSettingsWallpaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before anything is written, so that a leaking environment fails the test before it
    // can touch real settings.
    ASSERT_EQ(gsettings_test::Leaks(kRoot, true), "");
    // Counts across the whole process: the first test gets /data1/tavrel, the next /data2/tavrel.
    // Copies left by one test are therefore not seen by another.
    static int n = 0;
    dataDir_ = kRoot + "/data" + std::to_string(++n) + "/tavrel";
    ASSERT_TRUE(MakeFolders(dataDir_));
    desktop_ = OpenBackground();
    ASSERT_NE(desktop_, nullptr);
    g_settings_reset(desktop_, "picture-uri");
    g_settings_reset(desktop_, "picture-uri-dark");
    g_settings_reset(desktop_, "picture-options");
    // Waits until the resets have reached the store, so the backend does not start from the last
    // test's values.
    g_settings_sync();
  }
  void TearDown() override {
    // TearDown also runs when SetUp stops at an assertion, and then desktop_ may still be null.
    if (desktop_) g_object_unref(desktop_);
  }
  std::string Copy(int i) const { return dataDir_ + "/" + GSettingsWallpaper::CopyNames[i]; }
  std::string Uri() const { return Get(desktop_, "picture-uri"); }
  std::string Options() const { return Get(desktop_, "picture-options"); }

  std::string dataDir_;
  GSettings* desktop_ = nullptr;
};

TEST_F(GSettingsWallpaperTest, ShowsACopyOfAWorkingBitmapThatOutlivesIt) {
  ASSERT_TRUE(GSettingsWallpaper::Available());
  GSettingsWallpaper backend(dataDir_);
  const std::string install = dataDir_ + "/$Install.bmp";
  const struct {
    WallpaperStyle Style;
    const char* Options;
    QRgb Colour;
  } cases[] = {
      {WallpaperStyle::Tiled, "wallpaper", 0xffff0000},
      {WallpaperStyle::Centred, "centered", 0xff00ff00},
      {WallpaperStyle::Stretched, "stretched", 0xff0000ff},
      {WallpaperStyle::Tiled, "wallpaper", 0xffffffff},
  };
  // After the resets in SetUp this is the schema's default, so the first round too must show a
  // change.
  std::string previousUri = Uri();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    // Each round writes other bytes to the same working path, so only a changed copy name can give
    // the desktop a new URI.
    const std::string bytes = Bitmap(c.Colour);
    fixtures::WriteFixture(install, bytes);
    ASSERT_TRUE(backend.Apply(install, c.Style));
    // Tavrel rewrites and deletes its working bitmap; the desktop's picture must not go with it.
    DeleteFileQuiet(install);

    EXPECT_EQ(Options(), c.Options);
    const std::string uri = Uri();
    EXPECT_NE(uri, previousUri) << "the desktop reloads a picture only when its URI changes";
    EXPECT_EQ(Get(desktop_, "picture-uri-dark"), uri);
    // Either of the two names may come first. What counts is that the URI names one of them, that
    // this one holds the new bytes, and that the other is gone.
    const bool first = uri == UriOf(Copy(0));
    ASSERT_TRUE(first || uri == UriOf(Copy(1))) << uri;
    EXPECT_EQ(Read(Copy(first ? 0 : 1)), bytes);
    EXPECT_FALSE(FileExists(Copy(first ? 1 : 0))) << "the older copy stays behind";
    previousUri = uri;
  }
  // Written through to the settings store, not only held in this process.
  std::string keyfile;
  ASSERT_TRUE(ReadWholeFile(kRoot + "/config/glib-2.0/settings/keyfile", keyfile));
  EXPECT_NE(keyfile.find(previousUri), std::string::npos) << keyfile;
}

TEST_F(GSettingsWallpaperTest, AFileElsewhereIsShownWhereItLiesWithAnEncodedUri) {
  GSettingsWallpaper backend(dataDir_);
  fixtures::WriteFixture(dataDir_ + "/$Install.bmp", Bitmap(0xff00ff00));
  // Puts a copy in the data folder first, so the checks below can tell that showing a file from
  // elsewhere removes it.
  ASSERT_TRUE(backend.Apply(dataDir_ + "/$Install.bmp", WallpaperStyle::Centred));

  // Spaces, "%", "#" and a byte that is not UTF-8 in the name.
  const std::string folder = kRoot + "/my pictures";
  ASSERT_TRUE(MakeFolders(folder));
  // The content is no image at all: outside the data folder the backend does not insist on a
  // readable bitmap, unlike for its working files.
  const std::string picture = fixtures::WriteFixture(folder + "/50% #1 \xff.jpg", "any picture");
  ASSERT_TRUE(backend.Apply(picture, WallpaperStyle::Tiled));
  // A space becomes %20, "%" becomes %25, "#" becomes %23 and the raw byte 0xff becomes %FF.
  EXPECT_EQ(Uri(), "file://" + kRoot + "/my%20pictures/50%25%20%231%20%FF.jpg");
  EXPECT_EQ(Options(), "wallpaper");
  EXPECT_FALSE(FileExists(Copy(0)));
  EXPECT_FALSE(FileExists(Copy(1)));

  const auto current = backend.Current();
  ASSERT_TRUE(current);
  // Decoding has to return the very same bytes, including the one that is not UTF-8.
  EXPECT_EQ(current->File, picture);
  EXPECT_EQ(current->Style, WallpaperStyle::Tiled);
  EXPECT_FALSE(current->Own);
}

TEST_F(GSettingsWallpaperTest, EmptyNameLeavesOnlyTheDesktopColour) {
  GSettingsWallpaper backend(dataDir_);
  fixtures::WriteFixture(dataDir_ + "/Tavrel.bmp", Bitmap(0xffff0000));
  ASSERT_TRUE(backend.Apply(dataDir_ + "/Tavrel.bmp", WallpaperStyle::Tiled));
  ASSERT_TRUE(backend.Apply("", WallpaperStyle::Tiled));
  EXPECT_EQ(Options(), "none");
  const auto current = backend.Current();
  ASSERT_TRUE(current);
  // No file, not the backend's own: the same value a default-constructed DesktopWallpaper holds.
  EXPECT_EQ(*current, DesktopWallpaper{});
}

TEST_F(GSettingsWallpaperTest, CurrentTellsTheDesktopsOwnPicture) {
  GSettingsWallpaper backend(dataDir_);
  // Options without a counterpart in WallpaperStyle, such as "zoom", read as Centred. "none" gives
  // an empty file even though a URI is still set, while a remote or empty URI gives no answer at
  // all.
  const struct {
    const char* Uri;
    const char* Options;
    std::optional<DesktopWallpaper> Expected;
  } cases[] = {
      {"file:///usr/share/backgrounds/dune%20sea.jpg", "wallpaper",
       DesktopWallpaper{"/usr/share/backgrounds/dune sea.jpg", WallpaperStyle::Tiled}},
      {"file:///home/u/a.png", "zoom", DesktopWallpaper{"/home/u/a.png", WallpaperStyle::Centred}},
      {"file:///home/u/a.png", "stretched",
       DesktopWallpaper{"/home/u/a.png", WallpaperStyle::Stretched}},
      {"file:///home/u/a.png", "centered", DesktopWallpaper{"/home/u/a.png", WallpaperStyle::Centred}},
      {"file:///home/u/a.png", "none", DesktopWallpaper{"", WallpaperStyle::Centred}},
      {"https://example.org/a.png", "centered", std::nullopt},
      {"", "centered", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Uri + std::string(" ") + c.Options);
    g_settings_set_string(desktop_, "picture-uri", c.Uri);
    g_settings_set_string(desktop_, "picture-options", c.Options);
    g_settings_sync();
    const auto current = backend.Current();
    EXPECT_EQ(current, c.Expected);
  }
  // A copy of the backend's own (left from an earlier run) is not the user's picture.
  g_settings_set_string(desktop_, "picture-uri", UriOf(Copy(1)).c_str());
  g_settings_set_string(desktop_, "picture-options", "stretched");
  g_settings_sync();
  EXPECT_EQ(backend.Current(), (DesktopWallpaper{Copy(1), WallpaperStyle::Stretched, true}));
}

TEST_F(GSettingsWallpaperTest, FailuresChangeNothing) {
  GSettingsWallpaper backend(dataDir_);
  fixtures::WriteFixture(dataDir_ + "/$Install.bmp", Bitmap(0xff0000ff));
  ASSERT_TRUE(backend.Apply(dataDir_ + "/$Install.bmp", WallpaperStyle::Centred));
  const std::string uri = Uri();
  // Takes the bytes from whichever of the two names holds the copy, as the test does not rely on
  // which is used first.
  const std::string shownBytes = Read(Copy(0)) == "<missing>" ? Read(Copy(1)) : Read(Copy(0));

  const struct {
    const char* What;
    std::string Path;
  } cases[] = {
      {"missing file", kRoot + "/no such picture.jpg"},
      {"missing working bitmap", dataDir_ + "/$Preview.bmp"},
      {"garbage working bitmap",
       fixtures::WriteFixture(dataDir_ + "/$Preview.bmp", "not a bitmap")},
      {"a folder", kRoot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Asks for Tiled while "centered" is set, so a failure that still wrote the options would show
    // below.
    EXPECT_FALSE(backend.Apply(c.Path, WallpaperStyle::Tiled));
    EXPECT_EQ(Uri(), uri);
    EXPECT_EQ(Options(), "centered");
    // Each call counts as 0 or 1: a failed Apply must neither add a second copy nor delete the one
    // on show.
    const int copies = FileExists(Copy(0)) + FileExists(Copy(1));
    EXPECT_EQ(copies, 1);
  }
  EXPECT_EQ(Read(uri == UriOf(Copy(0)) ? Copy(0) : Copy(1)), shownBytes);

  // The copy cannot be written (something that is not a file sits at both of its names).
  const std::string other = kRoot + "/blocked/tavrel";
  // Folders occupy both copy names, so neither can be replaced by a file.
  ASSERT_TRUE(MakeFolders(other + "/" + GSettingsWallpaper::CopyNames[0]));
  ASSERT_TRUE(MakeFolders(other + "/" + GSettingsWallpaper::CopyNames[1]));
  GSettingsWallpaper blocked(other);
  EXPECT_FALSE(blocked.Apply(fixtures::WriteFixture(other + "/$Install.bmp", Bitmap(0xffffffff)),
                             WallpaperStyle::Tiled));
  // The blocked backend writes to the same settings store, so an unchanged URI shows that it gave
  // up before setting anything.
  EXPECT_EQ(Uri(), uri);
}

}  // namespace
}  // namespace tavrel
