// Program entry: services, application object, windows, message loop, exit sequence.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "app/about_form.h"
#include "app/error_box.h"
#include "app/exit.h"
#include "app/main_form.h"
#include "app/quit_signals.h"
#include "picture/picture_file.h"
#include "engine/state.h"
#include "folder/selection.h"
#include "jpegconv/convert.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/linux_services.h"
#include "platform/memory.h"

using namespace tavrel;

namespace {
// A desktop may start Tavrel with descriptors 0 to 2 closed. The next file opened would then take
// one of those numbers, and messages meant for standard output would land in it. /dev/null fills
// the gaps; standard output gets it read-only, so that writing to it still fails as it would
// without one.
void FillStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int opened = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Qt's platform for the session, where QT_QPA_PLATFORM does not name one: Wayland's where there
// is only a Wayland display; X11's (Xwayland in a Wayland session) wherever there is an X display,
// also where Qt would take Wayland's for $XDG_SESSION_TYPE. Returns whether it set the variable,
// which Qt reads once, when the application is created: programs Tavrel starts later (a folder's
// file manager) must not inherit the choice.
bool ChooseQtPlatform() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (set("QT_QPA_PLATFORM")) return false;
  if (set("DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else if (set("WAYLAND_DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "wayland", 1);
  } else {
    return false;
  }
  return true;
}

// When the X server goes away (the session's display crashed, its Xvfb was killed), Qt ends the
// process with exit(1) from inside the message loop, past the exit sequence. The settings and the
// working files still matter, and a desktop backend other than the X root window may still take
// the user's own wallpaper back: the sequence runs here, as for an exit nobody watches (errors
// go to standard error). Nothing in it waits for the display that has gone.
// The application, never unwound by that exit, still holds the sequence (after a normal return
// there is no application any more).
void RunSkippedExitSequence() {
  TApplication* app = TApplication::Instance();
  if (!app) return;
  if (std::function<void()> sequence = std::exchange(app->Exit.Unfinished, nullptr)) {
    RequestExit(ExitCause::Unattended);
    sequence();
  }
}

// One Tavrel per settings folder. When another runs on the same folder it is asked to show its
// main window and this copy ends with *exitCode (0 when it answered); otherwise the lock is
// this copy's. A copy that is just ending frees the lock meanwhile: then it is taken again.
std::unique_ptr<InstanceLock> TakeInstanceLock(const std::string& configDir, int* exitCode) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (auto lock = InstanceLock::Acquire(configDir)) return lock;
    switch (AskRunningInstanceToShow(configDir, 10000)) {
      case ShowRequest::Shown:
        *exitCode = 0;
        return nullptr;
      case ShowRequest::NoAnswer:
        std::fputs("tavrel: another Tavrel runs on the same settings and does not answer\n", stderr);
        *exitCode = 1;
        return nullptr;
      case ShowRequest::NotRunning:
        break;
    }
  }
  *exitCode = 1;
  return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
  FillStandardDescriptors();
  KeepLargeBlocksOffTheHeap();
  CatchQuitSignals();
  SeedRandom(static_cast<std::uint64_t>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  LinuxServices services;
  InstallServices(&services);
  // Before any file is touched: the files are the running copy's.
  int exitCode = 0;
  std::unique_ptr<InstanceLock> instance = TakeInstanceLock(Os().ConfigDir(), &exitCode);
  if (!instance) return exitCode;
  SetWorkingPaths(State, Os().DataDir());
  // A Tavrel killed while it replaced one of its files left the temporary file beside it.
  RemoveStaleTempFilesIn(State.DataDir);
  for (const char* name : {"/Tavrel.ini", "/Desktop.ini", "/Desktop.ini.seed"}) {
    RemoveStaleTempFilesOf(Os().ConfigDir() + name);
  }
  // A store that is a link is seeded beside its target.
  RemoveStaleTempFilesOf(FollowLinks(Os().ConfigDir() + "/Desktop.ini") + ".seed");

  const bool platformChosen = ChooseQtPlatform();
  TApplication app(argc, argv);
  if (platformChosen) unsetenv("QT_QPA_PLATFORM");
  // No display name: Qt would append it to every window title that does not end with it.
  QCoreApplication::setApplicationName(QStringLiteral("Tavrel"));
  // Tavrel lives in the tray: hiding its only window must not end it.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // Qt reads pictures up to the size Tavrel takes (its own default is 128 MB), also the user's
  // own wallpaper when it comes back stretched.
  SetPictureAllocationLimit();

  // What is left after Qt has taken its own options is the conversion's switch list.
  State.Conversion.ConversionArguments.assign(argv, argv + argc);

  // The tray icon first: nothing on its way needs the window's widgets.
  auto mainForm = std::make_unique<TMainForm>(nullptr, TMainForm::Widgets::Later);
  std::unique_ptr<TAboutForm> aboutForm;
  SetErrorBoxOwner(mainForm.get());
  HandleQuitSignals([] { RequestExit(ExitCause::Unattended); });
  // A copy started later asks for the main window, also while the start-up dialog is open: it
  // gets what "Properties..." gives at that moment, and its answer at once.
  std::unique_ptr<QSocketNotifier> showRequests;
  if (instance->Socket() >= 0) {
    showRequests = std::make_unique<QSocketNotifier>(instance->Socket(), QSocketNotifier::Read);
    QObject::connect(showRequests.get(), &QSocketNotifier::activated, [&] {
      RunHandler([&] {
        if (instance->TakeShowRequests()) mainForm->PropertiesItemClick();
      });
    });
  }
  app.Exit.Unfinished = [&mainForm] { mainForm->FormDestroy(); };
  std::atexit(RunSkippedExitSequence);
  RunMessageLoop([&] {
    mainForm->FormCreate();
    aboutForm = std::make_unique<TAboutForm>(mainForm.get());
    mainForm->SetAboutForm(aboutForm.get());
  });
  showRequests.reset();
  app.Exit.Unfinished = nullptr;

  mainForm->hide();
  mainForm->FormDestroy();
  mainForm->SetAboutForm(nullptr);
  return 0;
}
