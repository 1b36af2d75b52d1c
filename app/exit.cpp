#include "app/exit.h"

#include <QCoreApplication>
#include <QTimer>

namespace tavrel {

namespace {
enum class Phase { BeforeStartup, Starting, Running, Exiting };
Phase phase = Phase::BeforeStartup;
ExitCause requested = ExitCause::None;
}  // namespace

void RunMessageLoop(const std::function<void()>& startup) {
  QTimer::singleShot(0, [&startup] {
    phase = Phase::Starting;
    startup();
    phase = Phase::Running;
    if (requested != ExitCause::None) QCoreApplication::exit(0);
  });
  QCoreApplication::exec();
  phase = Phase::Exiting;
}

void RequestExit(ExitCause cause) {
  if (cause > requested) requested = cause;
  // Before start-up has begun only the message loop runs, and ending it would skip start-up;
  // start-up ends it instead.
  if (phase != Phase::BeforeStartup) QCoreApplication::exit(0);
}

ExitCause RequestedExit() { return requested; }

bool ErrorsCannotWait() {
  return requested == ExitCause::Unattended ||
         (requested != ExitCause::None && phase != Phase::Exiting);
}

}  // namespace tavrel
