#pragma once
#include <QApplication>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <string>

#include "app/exit.h"

namespace tavrel {

// The program's one error box: "Tavrel", a stop icon, the error text followed by "." and OK.
// When no box can wait for a click (an exit that nobody watches) the text goes to standard error.
void ShowErrorBox(const QString& text);
inline void ShowErrorBox(const std::string& text) { ShowErrorBox(QString::fromStdString(text)); }
inline void ShowErrorBox(const char* text) { ShowErrorBox(QString::fromUtf8(text)); }

// Shows an error that ended an operation in the error box, except a refused wallpaper that has
// been reported before in this run.
void ShowError(const std::exception& error);

// The window that error boxes are modal to. Modal to the (usually hidden) main window rather than
// to the whole application, they leave the tray icon and its menu usable while they are open.
// The application keeps it until the window goes.
void SetErrorBoxOwner(QWidget* owner);

// Tests record the errors instead of showing boxes, for the recorder's lifetime; then what was
// there before (the box, or an outer recorder) is back.
class ErrorBoxRecorder {
 public:
  explicit ErrorBoxRecorder(std::function<void(const QString&)> record);
  ~ErrorBoxRecorder();
  ErrorBoxRecorder(const ErrorBoxRecorder&) = delete;
  ErrorBoxRecorder& operator=(const ErrorBoxRecorder&) = delete;

 private:
  std::function<void(const QString&)> previous_;
};

// Runs a handler and shows the error it raises in the error box; the program goes on. Every
// handler connected to a signal runs through this, so that its error stops before Qt's frames:
// unwinding through them, which Qt is not built for, leaves their guards and temporaries behind
// (a leak at every error box, and Qt's state of a menu or button half updated).
void RunHandler(const std::function<void()>& handler);

// A slot for connect() and addAction() that runs object->handler(args...) through RunHandler.
template <typename T, typename... Args>
auto Handler(T* object, void (T::*handler)(Args...)) {
  return [object, handler](Args... args) { RunHandler([&] { (object->*handler)(args...); }); };
}

// Every other exception of an event handler ends here: it is shown in the error box and the
// program goes on.
// It also owns what the error box and the exit need for the whole run: the box's owner and
// recorder, and who asked Tavrel to end and when (app/exit.h).
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // The running application, or nullptr while none runs.
  static TApplication* Instance();

  QPointer<QWidget> ErrorOwner;
  std::function<void(const QString&)> ErrorRecorder;
  ExitState Exit;

 protected:
  bool event(QEvent* event) override;
};

}  // namespace tavrel
