/*
 * Turns exceptions and error texts into one visible report. Events pass through notify() and
 * handlers through RunHandler(), which catches what they throw and hands it to ShowErrorBox(), by
 * way of ShowError() for standard exceptions. The text then goes to a recorder, to standard error
 * or to a modal box, in that order of preference. The owner and the recorder live in the
 * TApplication object.
 */
#include "app/error_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <utility>

#include "app/exit.h"
#include "platform/error.h"

namespace tavrel {

TApplication* TApplication::Instance() {
  return dynamic_cast<TApplication*>(QCoreApplication::instance());
}

void SetErrorBoxOwner(QWidget* owner) {
  if (TApplication* app = TApplication::Instance()) app->ErrorOwner = owner;
}

// Needs a running TApplication. Nested recorders must end in reverse order, since each puts back
// the one it replaced.
ErrorBoxRecorder::ErrorBoxRecorder(std::function<void(const QString&)> record) {
  TApplication& app = *TApplication::Instance();
  previous_ = std::exchange(app.ErrorRecorder, std::move(record));
}

ErrorBoxRecorder::~ErrorBoxRecorder() {
  if (TApplication* app = TApplication::Instance()) app->ErrorRecorder = std::move(previous_);
}

void ShowErrorBox(const QString& text) {
  QString message = text + QLatin1Char('.');
  TApplication* app = TApplication::Instance();
  if (app && app->ErrorRecorder) {
    app->ErrorRecorder(message);
    return;
  }
  if (ErrorsCannotWait()) {
    std::fprintf(stderr, "tavrel: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    return;
  }
  QWidget* owner = app ? app->ErrorOwner.data() : nullptr;
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tavrel"), message, QMessageBox::Ok, owner);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  if (owner) box.setWindowModality(Qt::WindowModal);
  // Centred on the screen: the owner is hidden most of the time.
  QTimer::singleShot(0, &box, [&box] {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      box.move(screen->geometry().center() - box.rect().center());
    }
  });
  box.exec();
}

void ShowError(const std::exception& error) {
  // Only a WallpaperRefused with Report false stays silent; for other types the cast gives null.
  if (const auto* refused = dynamic_cast<const WallpaperRefused*>(&error); refused && !refused->Report)
    return;
  ShowErrorBox(QString::fromUtf8(error.what()));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowError(error);
  } catch (...) {
    ShowErrorBox(QStringLiteral("Unexpected error"));
  }
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  bool result = false;
  // If the handler throws, result stays false and the event counts as not handled.
  RunHandler([&] { result = QApplication::notify(receiver, event); });
  return result;
}

bool TApplication::event(QEvent* event) {
  // The session manager ends the session (or Qt is asked to quit): the exit sequence follows.
  if (event->type() == QEvent::Quit) {
    // Not passed to QApplication: RequestExit records the cause, and before start-up it leaves the
    // loop running.
    RequestExit(ExitCause::Unattended);
    return true;
  }
  return QApplication::event(event);
}

}  // namespace tavrel
