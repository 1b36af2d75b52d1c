// The XFCE backend against the real xfconfd and xfdesktop.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>

#include "platform/files.h"
#include "platform/x11/x11_session.h"
#include "platform/wallpaper/xfconf_wallpaper.h"
#include "tests/platform/wallpaper/wallpaper_fixtures.h"
#include "tests/platform/wallpaper/xfce_session.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using namespace xfce;

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kGreen = qRgb(0, 255, 0);

using XfconfWallpaperTest = xfce::XfceSession;

TEST_F(XfconfWallpaperTest, ShowsThePictureTiledCentredAndStretched) {
  const QString monitor = QGuiApplication::primaryScreen()->name();
  const int workspaces = X11DesktopCount();
  XfconfWallpaper backend(data_);

  // A user who never opened XFCE's settings: no keys yet, so the connected monitor's are made,
  // one for each workspace.
  const std::string picture = fixtures::WriteFixture(pics_ + "/quarters.bmp", Quarters(kRed, kBlue));
  ASSERT_TRUE(backend.Apply(picture, WallpaperStyle::Tiled));
  QStringList expectedKeys;
  for (int w = 0; w < workspaces; ++w)
    expectedKeys << QString("/backdrop/screen0/monitor%1/workspace%2/last-image").arg(monitor).arg(w);
  ASSERT_EQ(PictureKeys(), expectedKeys);
  StartDesktop();

  const int width = QGuiApplication::primaryScreen()->size().width();
  const int height = QGuiApplication::primaryScreen()->size().height();
  const int left = (width - 64) / 2, top = (height - 48) / 2;
  const struct {
    WallpaperStyle Style;
    const char* ImageStyle;
    std::vector<Expected> Pixels;
  } cases[] = {
      {WallpaperStyle::Tiled, "2", {{5, 5, kRed}, {40, 5, kBlue}, {64 + 5, 48 + 5, kRed}, {64 + 40, 5, kBlue}}},
      {WallpaperStyle::Centred, "1",
       {{left + 5, top + 5, kRed}, {left + 40, top + 30, kBlue}, {5, 5, kRed, false}, {5, 5, kBlue, false}}},
      {WallpaperStyle::Stretched, "3",
       {{width / 2 - 20, height / 2 - 20, kRed}, {width / 2 + 20, height / 2 + 20, kBlue}, {width - 5, 5, kBlue}}},
      {WallpaperStyle::Tiled, "2", {{5, 5, kRed}, {64 + 5, 48 + 5, kRed}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ImageStyle);
    ASSERT_TRUE(backend.Apply(picture, c.Style));
    for (const QString& key : expectedKeys) {
      EXPECT_EQ(Query(key), QString::fromStdString(picture));
      EXPECT_EQ(Query(QString(key).replace("last-image", "image-style")), c.ImageStyle);
    }
    EXPECT_TRUE(ScreenShows(c.Pixels));
    const std::optional<DesktopWallpaper> current = backend.Current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->File, picture);
    EXPECT_EQ(current->Style, c.Style);
    EXPECT_FALSE(current->Own);
  }

  // The same working file with a new picture shows the new picture.
  const std::string working = data_ + "/$Install.bmp";
  std::string shown[2];
  for (int i = 0; i < 2; ++i) {
    fixtures::WriteFixture(working, i == 0 ? Quarters(kGreen, kBlue) : Quarters(kBlue, kGreen));
    ASSERT_TRUE(backend.Apply(working, WallpaperStyle::Tiled));
    EXPECT_TRUE(ScreenShows({{5, 5, i == 0 ? kGreen : kBlue}, {40, 5, i == 0 ? kBlue : kGreen}}));
    shown[i] = Query(expectedKeys[0]).value_or("").toStdString();
    EXPECT_EQ(FolderPart(shown[i]), data_);
    const std::optional<DesktopWallpaper> current = backend.Current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->File, shown[i]);
    EXPECT_TRUE(current->Own);
  }
  EXPECT_NE(shown[0], shown[1]);
  // Tavrel deletes its working file at exit; the desktop's picture stays.
  DeleteFileQuiet(working);
  EXPECT_TRUE(FileExists(shown[1]));
  EXPECT_FALSE(FileExists(shown[0]));

  // No picture: the desktop's colour.
  ASSERT_TRUE(backend.Apply("", WallpaperStyle::Centred));
  for (const QString& key : expectedKeys)
    EXPECT_EQ(Query(QString(key).replace("last-image", "image-style")), "0");
  EXPECT_TRUE(ScreenShows({{5, 5, kBlue, false}, {40, 5, kGreen, false}}));
  const std::optional<DesktopWallpaper> none = backend.Current();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->File, "");
}

TEST_F(XfconfWallpaperTest, SetsEveryKeyThereIsAndReadsThePrimaryMonitors) {
  const QString primary = QGuiApplication::primaryScreen()->name();
  // Keys left by xfdesktop for a monitor that is not connected now, besides the primary one's.
  const QString keys[] = {
      "/backdrop/screen0/monitorHDMI-9/workspace0/last-image",
      QString("/backdrop/screen0/monitor%1/workspace0/last-image").arg(primary),
      QString("/backdrop/screen0/monitor%1/workspace3/last-image").arg(primary),
  };
  const std::string mine = fixtures::WriteFixture(pics_ + "/mine.bmp", Quarters(kRed, kRed));
  const std::string other = fixtures::WriteFixture(pics_ + "/other.bmp", Quarters(kRed, kRed));
  for (const QString& key : keys) {
    ASSERT_TRUE(SetWithQuery(key, "string", QString::fromStdString(key.contains(primary + "/workspace0") ? mine : other)));
    ASSERT_TRUE(SetWithQuery(QString(key).replace("last-image", "image-style"), "int", "2"));
  }
  XfconfWallpaper backend(data_);
  const struct {
    const char* ImageStyle;
    std::optional<WallpaperStyle> Style;  // nothing: no picture
  } styles[] = {{"1", WallpaperStyle::Centred}, {"2", WallpaperStyle::Tiled},
                {"3", WallpaperStyle::Stretched}, {"4", WallpaperStyle::Centred},
                {"5", WallpaperStyle::Centred}, {"6", WallpaperStyle::Centred},
                {"0", std::nullopt}};
  for (const auto& s : styles) {
    SCOPED_TRACE(s.ImageStyle);
    ASSERT_TRUE(SetWithQuery(QString(keys[1]).replace("last-image", "image-style"), "int", s.ImageStyle));
    const std::optional<DesktopWallpaper> current = backend.Current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->File, s.Style ? mine : "");
    if (s.Style) {
      EXPECT_EQ(current->Style, *s.Style);
    }
    EXPECT_FALSE(current->Own);
  }

  const std::string picture = fixtures::WriteFixture(pics_ + "/new.bmp", Quarters(kBlue, kRed));
  ASSERT_TRUE(backend.Apply(picture, WallpaperStyle::Stretched));
  // Those keys, and the connected monitor's on the workspaces that had none, so that every
  // workspace shows the picture; nothing else.
  QStringList expected(std::begin(keys), std::end(keys));
  for (int w = 0; w < X11DesktopCount(); ++w)
    expected << QString("/backdrop/screen0/monitor%1/workspace%2/last-image").arg(primary).arg(w);
  expected.removeDuplicates();
  expected.sort();
  EXPECT_EQ(PictureKeys(), expected);
  for (const QString& key : expected) {
    EXPECT_EQ(Query(key), QString::fromStdString(picture)) << key.toStdString();
    EXPECT_EQ(Query(QString(key).replace("last-image", "image-style")), "3");
  }
}

TEST_F(XfconfWallpaperTest, AFileWhoseNameIsNoTextIsShownAsACopy) {
  XfconfWallpaper backend(data_);
  // xfconf holds text: a name that is not UTF-8 cannot be named to it, a copy's can.
  const std::string latin1 = fixtures::WriteFixture(pics_ + "/caf\xe9.jpg", "any picture");
  ASSERT_TRUE(backend.Apply(latin1, WallpaperStyle::Centred));
  const QStringList keys = PictureKeys();
  ASSERT_FALSE(keys.isEmpty());
  const std::string shown = Query(keys[0]).value_or("").toStdString();
  EXPECT_EQ(FolderPart(shown), data_);
  EXPECT_EQ(session::Read(shown), "any picture");
}

TEST_F(XfconfWallpaperTest, RefusesWhatItCannotShow) {
  XfconfWallpaper backend(data_);
  const std::string good = fixtures::WriteFixture(pics_ + "/good.bmp", Quarters(kRed, kBlue));
  ASSERT_TRUE(backend.Apply(good, WallpaperStyle::Tiled));
  const QStringList keys = PictureKeys();
  ASSERT_FALSE(keys.isEmpty());
  EXPECT_FALSE(backend.Apply(pics_ + "/missing.bmp", WallpaperStyle::Tiled));
  EXPECT_FALSE(backend.Apply(fixtures::WriteFixture(data_ + "/$Install.bmp", "BM broken"),
                             WallpaperStyle::Tiled));
  for (const QString& key : keys) EXPECT_EQ(Query(key), QString::fromStdString(good));
  EXPECT_FALSE(FileExists(data_ + "/" + DesktopCopies::Names[0]));
  EXPECT_FALSE(FileExists(data_ + "/" + DesktopCopies::Names[1]));
}

// The user's desktop as XFCE's settings leave it: a picture of its own on workspaces 0 to 2,
// zoomed (image-style 5, xfdesktop's default, written on two of them and left unset on the
// third), workspace 3 never set at all. Tavrel's picture then shows on every workspace, and the
// snapshot gives back every key as it was, the unset ones removed, and the same pixels.
TEST_F(XfconfWallpaperTest, TheSnapshotGivesBackEveryWorkspacesKeysAndTheScreen) {
  const QString monitor = QGuiApplication::primaryScreen()->name();
  ASSERT_EQ(X11DesktopCount(), 4);
  const auto key = [&](int workspace, const char* name) {
    return QString("/backdrop/screen0/monitor%1/workspace%2/%3").arg(monitor).arg(workspace).arg(name);
  };
  // The settings tool writes while xfdesktop runs; a new xfdesktop writes keys of its own first.
  if (!DesktopRuns()) {
    StartDesktop();
    // One picture and one style for each workspace.
    ASSERT_TRUE(session::WaitFor(
        [] {
          const QString all = session::Run("xfconf-query", {"-c", "xfce4-desktop", "-l"}).value_or("");
          return all.count("/last-image") == X11DesktopCount() &&
                 all.count("/image-style") == X11DesktopCount();
        },
        10s));
    session::Run("xfconf-query", {"-c", "xfce4-desktop", "-p", "/backdrop", "-r", "-R"});
  }
  ASSERT_TRUE(SetWithQuery("/backdrop/single-workspace-mode", "bool", "false"));
  const QRgb colours[] = {kRed, kBlue, kGreen};
  for (int w = 0; w < 3; ++w) {
    const std::string mine = fixtures::WriteFixture(pics_ + "/mine" + std::to_string(w) + ".bmp",
                                                    Quarters(colours[w], kBlue));
    ASSERT_TRUE(SetWithQuery(key(w, "last-image"), "string", QString::fromStdString(mine)));
    if (w < 2) {
      ASSERT_TRUE(SetWithQuery(key(w, "image-style"), "int", "5"));
    }
  }
  const auto everything = [] { return session::Run("xfconf-query", {"-c", "xfce4-desktop", "-lv"}); };
  const std::optional<QString> before = everything();
  ASSERT_TRUE(before);
  // Zoomed: the red quarter fills the screen's top-left.
  ASSERT_TRUE(ScreenShows({{5, 5, kRed}}));
  const QImage screen = session::Screenshot();

  XfconfWallpaper backend(data_);
  const std::optional<DesktopSnapshot> snapshot = backend.ReadSnapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->Backend, "xfconf");
  ASSERT_EQ(snapshot->Values.size(), 8u);
  EXPECT_EQ(snapshot->Values[1], (std::pair<std::string, std::optional<std::string>>(
                                     key(0, "image-style").toStdString(), "int:5")));
  EXPECT_EQ(snapshot->Values[5].second, std::nullopt);
  EXPECT_EQ(snapshot->Values[6].second, std::nullopt);

  const std::string tavrels = fixtures::WriteFixture(data_ + "/$Install.bmp", Quarters(kGreen, kGreen));
  ASSERT_TRUE(backend.Apply(tavrels, WallpaperStyle::Tiled));
  EXPECT_TRUE(ScreenShows({{5, 5, kGreen}, {40, 5, kGreen}}));
  const QString shown = Query(key(0, "last-image")).value_or("");
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(Query(key(w, "last-image")), shown);
    EXPECT_EQ(Query(key(w, "image-style")), "2");
  }
  EXPECT_NE(backend.ReadSnapshot(), snapshot);

  // Refused whole: another backend's, a key Tavrel never sets, a value it cannot read.
  const std::optional<QString> tavrelsState = everything();
  for (const DesktopSnapshot& bad :
       {DesktopSnapshot{"gsettings:org.gnome.desktop.background", snapshot->Values},
        DesktopSnapshot{"xfconf", {snapshot->Values[0], {"/backdrop/single-workspace-mode", "bool:true"}}},
        DesktopSnapshot{"xfconf", {snapshot->Values[0], {key(0, "image-style").toStdString(), "int:zoom"}}},
        DesktopSnapshot{"xfconf", {snapshot->Values[0], {key(0, "image-style").toStdString(), "5"}}}}) {
    EXPECT_FALSE(backend.WriteSnapshot(bad));
    EXPECT_EQ(everything(), tavrelsState);
  }

  ASSERT_TRUE(backend.WriteSnapshot(*snapshot));
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(backend.ReadSnapshot(), snapshot);
  ASSERT_TRUE(ScreenShows({{5, 5, kRed}}));
  EXPECT_EQ(session::Screenshot(), screen);
  EXPECT_TRUE(DesktopRuns());
  ASSERT_TRUE(SetWithQuery("/backdrop/single-workspace-mode", "bool", "true"));
}

}  // namespace
}  // namespace tavrel
