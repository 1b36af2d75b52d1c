// Ending Tavrel: who asked, the end of the message loop, and the main window's exit sequence.
#include "app/exit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QTimer>

#include <exception>
#include <functional>

#include "app/error_box.h"
#include "app/main_form.h"
#include "engine/install.h"
#include "platform/error.h"

namespace tavrel {

using Phase = ExitState::Phase;

void RunMessageLoop(const std::function<void()>& startup) {
  ExitState& exit = TApplication::Instance()->Exit;
  QTimer::singleShot(0, [&startup, &exit] {
    exit.Now = Phase::Starting;
    startup();
    exit.Now = Phase::Running;
    if (exit.Requested != ExitCause::None) QCoreApplication::exit(0);
  });
  QCoreApplication::exec();
  exit.Now = Phase::Exiting;
}

void RequestExit(ExitCause cause) {
  TApplication* app = TApplication::Instance();
  if (!app) return;
  if (cause > app->Exit.Requested) app->Exit.Requested = cause;
  // Before start-up has begun only the message loop runs, and ending it would skip start-up;
  // start-up ends it instead.
  if (app->Exit.Now != Phase::BeforeStartup) QCoreApplication::exit(0);
}

ExitCause RequestedExit() {
  const TApplication* app = TApplication::Instance();
  return app ? app->Exit.Requested : ExitCause::None;
}

bool ErrorsCannotWait() {
  const TApplication* app = TApplication::Instance();
  if (!app) return false;
  const ExitState& exit = app->Exit;
  return exit.Requested == ExitCause::Unattended ||
         (exit.Requested != ExitCause::None && exit.Now != Phase::Exiting);
}

void TMainForm::FormDestroy() {
  // Also where the start-up never got that far (the display went away): the settings are saved
  // from the window's controls.
  BuildWindow();
  const std::function<void()> steps[] = {
      [this] { SaveSettings(); },
      [this] {
        if (ExitRestoreBox->isChecked()) GiveBackDefault();
      },
      [this] { DeleteTempFiles(); },
      [this] { RemoveTrayIcon(); },
  };
  for (const auto& step : steps) {
    try {
      step();
    } catch (const std::exception& error) {
      ShowError(error);
      // A refused wallpaper left the desktop as it was: there is nothing to stop for.
      if (dynamic_cast<const WallpaperRefused*>(&error)) continue;
      // An error ends the sequence at its step, unless nobody is there to see it (a signal, the
      // end of the session): then the user's wallpaper and the clean-up matter more.
      if (RequestedExit() != ExitCause::Unattended) return;
    }
  }
}

}  // namespace tavrel
