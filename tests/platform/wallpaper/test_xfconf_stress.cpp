// Many wallpapers in a row through the XFCE backend, each in another style than the one before,
// against the real xfconfd and xfdesktop: xfdesktop keeps running and shows the last one.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include "platform/wallpaper/xfconf_wallpaper.h"
#include "tests/platform/wallpaper/xfce_session.h"

namespace tavrel {
namespace {

using namespace xfce;

using XfconfStressTest = XfceSession;

TEST_F(XfconfStressTest, XfdesktopSurvivesManyChangesInARow) {
  XfconfWallpaper backend(data_);
  const QRgb colours[] = {qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(0, 0, 255),
                          qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
  const auto corner = [&](int i) { return colours[i % 6]; };
  const auto rest = [&](int i) { return colours[(i + 3) % 6]; };
  const WallpaperStyle styles[] = {WallpaperStyle::Centred, WallpaperStyle::Tiled,
                                   WallpaperStyle::Stretched};
  // By turns the user's own pictures, named to xfdesktop where they lie, and Tavrel's working
  // bitmap, shown as one of its two copies.
  const auto picture = [&](int i) -> std::string {
    const QString name = QString::fromStdString(pics_ + "/" + std::to_string(i));
    const QImage image = QuartersImage(corner(i), rest(i));
    switch (i / 3 % 3) {
      case 0: return image.save(name + ".png", "PNG") ? (name + ".png").toStdString() : "";
      case 1: return image.save(name + ".jpg", "JPG", 95) ? (name + ".jpg").toStdString() : "";
      default: return fixtures::WriteFixture(data_ + "/$Install.bmp", Quarters(corner(i), rest(i)));
    }
  };

  ASSERT_TRUE(backend.Apply(picture(0), styles[0]));
  StartDesktop();
  const int width = QGuiApplication::primaryScreen()->size().width();
  const int height = QGuiApplication::primaryScreen()->size().height();
  ASSERT_TRUE(ScreenShows({{(width - 64) / 2 + 5, (height - 48) / 2 + 5, corner(0)}}));

  constexpr int kChanges = 99;
  for (int i = 1; i < kChanges; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(backend.Apply(picture(i), styles[i % 3]));
    // The next change comes while xfdesktop may still be at work on this one.
    QThread::msleep(50);
  }
  constexpr int kLast = kChanges - 1;
  static_assert(kLast % 3 == 2, "the last picture is stretched");
  EXPECT_TRUE(ScreenShows(
      {{width / 4, height / 4, corner(kLast)}, {width * 3 / 4, height * 3 / 4, rest(kLast)}}));
  EXPECT_TRUE(DesktopRuns()) << "xfdesktop has ended";
}

}  // namespace
}  // namespace tavrel
