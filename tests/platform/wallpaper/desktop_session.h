#pragma once
// Helpers for the backend tests that run real desktop programs on the test's private X server
// and session bus: starting and ending them, running a tool, reading the screen.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "platform/files.h"

namespace tavrel::session {

// Retries until the condition holds; false after the time has run out.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QThread::msleep(50);
  }
  return true;
}

// Programs started by a test, ended (and waited for) when it ends.
class Programs {
 public:
  ~Programs() {
    for (auto& process : processes_) {
      process->terminate();
      if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished();
      }
    }
  }
  QProcess& Start(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                  const QString& folder = {}) {
    processes_.push_back(std::make_unique<QProcess>());
    QProcess& process = *processes_.back();
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted()) << program.toStdString();
    return process;
  }

 private:
  std::vector<std::unique_ptr<QProcess>> processes_;
};

// Runs a tool to its end; its standard output, or nothing when it failed.
inline std::optional<QString> Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0)
    return std::nullopt;
  return QString::fromUtf8(process.readAllStandardOutput());
}

inline std::string Read(const std::string& path) {
  std::string bytes;
  return ReadWholeFile(path, bytes) ? bytes : "<missing>";
}

// What the X server's screen shows, as the user sees it.
inline QImage Screenshot() {
  QProcess import;
  import.start(QStringLiteral("import"), {"-window", "root", "png:-"});
  import.waitForFinished(20000);
  return QImage::fromData(import.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

// The screen of the Wayland compositor named by $WAYLAND_DISPLAY, outputs side by side (grim).
inline QImage Grim() {
  QProcess grim;
  grim.start(QStringLiteral("grim"), {"-t", "ppm", "-"});
  grim.waitForFinished(10000);
  return QImage::fromData(grim.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB32);
}

// Starts a headless sway with `outputs` outputs on the configuration root + "/config", its runtime
// folder `runtime` and its log in root + "/sway.log", run behind `command` (a change of user, or
// nothing); once its display is there, this process's Wayland clients are pointed at it.
inline void StartHeadlessSway(QProcess*& sway, const std::string& root, const std::string& runtime,
                              int outputs, QStringList command = {}) {
  command << "env" << QString::fromStdString("XDG_RUNTIME_DIR=" + runtime)
          << "WLR_BACKENDS=headless" << "WLR_RENDERER=pixman" << "WLR_LIBINPUT_NO_DEVICES=1"
          << QStringLiteral("WLR_HEADLESS_OUTPUTS=%1").arg(outputs) << "sway" << "-c"
          << QString::fromStdString(root + "/config");
  sway = new QProcess;
  sway->setStandardOutputFile(QString::fromStdString(root + "/sway.log"));
  sway->setStandardErrorFile(QString::fromStdString(root + "/sway.log"));
  sway->start(command.takeFirst(), command);
  ASSERT_TRUE(sway->waitForStarted());
  const std::string socket = runtime + "/wayland-1";
  ASSERT_TRUE(WaitFor([&] { return FileExists(socket); }, std::chrono::seconds(10)))
      << "sway did not start:\n" << Read(root + "/sway.log");
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("WAYLAND_DISPLAY", "wayland-1", 1);
}

// Whether two colours are the same but for a renderer's rounding.
inline bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 16 && std::abs(qGreen(a) - qGreen(b)) < 16 &&
         std::abs(qBlue(a) - qBlue(b)) < 16;
}

struct Expected {
  int X, Y;
  QRgb Colour;
  bool Is = true;  // false: any colour but this one
};
// Waits until a screenshot shows every expected pixel (a desktop redraws when it sees a change);
// the failure names what the last one showed there.
inline ::testing::AssertionResult ScreenShows(const std::vector<Expected>& pixels,
                                              const std::function<QImage()>& shoot = Screenshot,
                                              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  QImage shot;
  const bool shown = WaitFor(
      [&] {
        shot = shoot();
        if (shot.isNull()) return false;
        for (const Expected& p : pixels)
          if (Near(shot.pixel(p.X, p.Y), p.Colour) != p.Is) return false;
        return true;
      },
      limit);
  if (shown) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  if (shot.isNull()) return failure << "no screenshot";
  for (const Expected& p : pixels)
    failure << "(" << p.X << "," << p.Y << ") is #" << std::hex << (shot.pixel(p.X, p.Y) & 0xffffff)
            << std::dec << "; ";
  return failure;
}

// Lets programs that the bus starts on demand see the test's own variables.
inline bool SetActivationEnvironment(const QMap<QString, QString>& variables) {
  qDBusRegisterMetaType<QMap<QString, QString>>();
  QDBusMessage call = QDBusMessage::createMethodCall(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "UpdateActivationEnvironment");
  call << QVariant::fromValue(variables);
  return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

}  // namespace tavrel::session
