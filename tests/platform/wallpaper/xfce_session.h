#pragma once
// XFCE's real programs for the xfconf backend tests, on the test's private X server and session
// bus: xfconfd (started by the bus on demand), openbox (without a window manager xfdesktop does
// not map its desktop window) and xfdesktop, all keeping their settings in the test's own folder.
// The keys are read back with xfconf-query and the screen's pixels show the picture.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <cstdlib>

#include "platform/files.h"
#include "platform/x11/x11_session.h"
#include "tests/platform/wallpaper/desktop_session.h"
#include "tests/platform/wallpaper/wallpaper_fixtures.h"

namespace tavrel::xfce {

using namespace std::chrono_literals;

// 64 x 48, its top-left 32 x 24 quarter in the corner colour, the rest in the other.
inline QImage QuartersImage(QRgb corner, QRgb rest) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(rest);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) image.setPixel(x, y, corner);
  return image;
}
// The same as a bitmap file's bytes.
inline std::string Quarters(QRgb corner, QRgb rest) {
  return fixtures::Bmp24(64, 48, [&](int x, int y) { return x < 32 && y < 24 ? corner : rest; });
}

inline std::optional<QString> Query(const QString& property) {
  auto value = session::Run("xfconf-query", {"-c", "xfce4-desktop", "-p", property});
  if (value) *value = value->trimmed();
  return value;
}
inline bool SetWithQuery(const QString& property, const char* type, const QString& value) {
  return session::Run("xfconf-query",
                      {"-c", "xfce4-desktop", "-p", property, "-n", "-t", type, "-s", value})
      .has_value();
}
inline QStringList PictureKeys() {
  QStringList keys;
  for (const QString& line :
       session::Run("xfconf-query", {"-c", "xfce4-desktop", "-l"}).value_or("").split('\n'))
    if (line.endsWith("/last-image")) keys << line;
  keys.sort();
  return keys;
}

using session::Expected;
using session::Near;
using session::ScreenShows;

// The process that owns a name on the session bus; 0 when none does.
inline pid_t OwnerOf(const QString& name) {
  const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(name);
  return pid.isValid() ? static_cast<pid_t>(pid.value()) : 0;
}

// Whether a process has ended (a zombie has: it writes nothing more).
inline bool Ended(pid_t pid) {
  std::string stat;
  if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return true;
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
}

class XfceSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "xfce_session";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    app_ = new QGuiApplication(argc, argv);
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavrel-xfce.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ASSERT_TRUE(session::SetActivationEnvironment(
        {{"XDG_CONFIG_HOME", QString::fromStdString(root_ + "/config")},
         {"HOME", QString::fromStdString(root_ + "/home")}}));
    programs_ = new session::Programs;
    programs_->Start("openbox", {}, Environment());
    // Its default configuration has four workspaces.
    ASSERT_TRUE(session::WaitFor([] { return X11WindowManagerName() && X11DesktopCount() == 4; }, 10s));
  }
  static void TearDownTestSuite() {
    // xfdesktop and xfconfd write their settings into the folder as they end: both are ended and
    // waited for before it is removed.
    delete programs_;
    programs_ = nullptr;
    desktop_ = nullptr;
    if (const pid_t xfconfd = OwnerOf("org.xfce.Xfconf")) {
      kill(xfconfd, SIGTERM);
      EXPECT_TRUE(session::WaitFor([&] { return Ended(xfconfd); }, 10s)) << "xfconfd did not end";
    }
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  void SetUp() override {
    // Every test starts from a channel without backdrop keys.
    session::Run("xfconf-query", {"-c", "xfce4-desktop", "-p", "/backdrop", "-r", "-R"});
    ASSERT_EQ(PictureKeys(), QStringList());
    static int n = 0;
    data_ = root_ + "/data" + std::to_string(++n) + "/tavrel";
    pics_ = root_ + "/pics" + std::to_string(n);
    ASSERT_TRUE(MakeFolders(data_) && MakeFolders(pics_));
  }

  // The desktop programs' own settings stay in the test's folder.
  static QProcessEnvironment Environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(root_ + "/home"));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(root_ + "/config"));
    return environment;
  }

  // xfdesktop, without its icons, which would cover the picture's corner.
  static void StartDesktop() {
    ASSERT_TRUE(SetWithQuery("/desktop-icons/style", "int", "0"));
    desktop_ = &programs_->Start("xfdesktop", {"--sm-client-disable"}, Environment());
  }
  // Whether the xfdesktop started last still runs.
  static bool DesktopRuns() {
    if (!desktop_) return false;
    desktop_->waitForFinished(0);  // takes note of an end that has happened
    return desktop_->state() == QProcess::Running;
  }

  static inline QGuiApplication* app_ = nullptr;
  static inline session::Programs* programs_ = nullptr;
  static inline QProcess* desktop_ = nullptr;
  static inline std::string root_;
  std::string data_, pics_;
};

}  // namespace tavrel::xfce
