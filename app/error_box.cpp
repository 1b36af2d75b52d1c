#include "app/error_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <exception>

#include "app/exit.h"
#include "platform/error.h"

namespace tavrel {

namespace {
std::function<void(const QString&)> errorHandler;
QPointer<QWidget> errorOwner;
}

void SetErrorBoxOwner(QWidget* owner) { errorOwner = owner; }

void SetErrorBoxHandler(std::function<void(const QString&)> handler) {
  errorHandler = std::move(handler);
}

void ShowErrorBox(const QString& text) {
  QString message = text + QLatin1Char('.');
  if (errorHandler) {
    errorHandler(message);
    return;
  }
  if (ErrorsCannotWait()) {
    std::fprintf(stderr, "tavrel: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tavrel"), message, QMessageBox::Ok,
                  errorOwner);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  if (errorOwner) box.setWindowModality(Qt::WindowModal);
  // Centred on the screen: the owner is hidden most of the time.
  QTimer::singleShot(0, &box, [&box] {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      box.move(screen->geometry().center() - box.rect().center());
    }
  });
  box.exec();
}

void ShowError(const std::exception& error) {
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
  RunHandler([&] { result = QApplication::notify(receiver, event); });
  return result;
}

bool TApplication::event(QEvent* event) {
  // The session manager ends the session (or Qt is asked to quit): the exit sequence follows.
  if (event->type() == QEvent::Quit) {
    RequestExit(ExitCause::Unattended);
    return true;
  }
  return QApplication::event(event);
}

}  // namespace tavrel
