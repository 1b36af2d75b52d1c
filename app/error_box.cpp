#include "app/error_box.h"

#include <QMessageBox>

#include <exception>

namespace tavrel {

namespace {
std::function<void(const QString&)> errorHandler;
}

void SetErrorBoxHandler(std::function<void(const QString&)> handler) {
  errorHandler = std::move(handler);
}

void ShowErrorBox(const QString& text) {
  QString message = text + QLatin1Char('.');
  if (errorHandler) {
    errorHandler(message);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tavrel"), message, QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowErrorBox(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowErrorBox(QStringLiteral("Unexpected error"));
  }
  return false;
}

}  // namespace tavrel
