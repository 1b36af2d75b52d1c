// Asking Tavrel to end: an exit asked for while start-up runs a modal window ends that window,
// start-up still finishes, and the message loop then ends; the session manager's quit counts as
// an exit that nobody watches.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/error_box.h"
#include "app/exit.h"

namespace tavrel {
namespace {

TEST(Exit, TheSessionsQuitDuringStartupEndsTheModalWindowAndTheLoopOnceStartupHasFinished) {
  int argc = 1;
  char name[] = "tavrel-test";
  char* argv[] = {name, nullptr};
  TApplication app(argc, argv);
  EXPECT_EQ(RequestedExit(), ExitCause::None);
  EXPECT_FALSE(ErrorsCannotWait());

  // Ends the test instead of hanging it when a loop does not end.
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    ADD_FAILURE() << "an event loop did not end";
    std::_Exit(1);
  });
  watchdog.start(10000);

  int answer = -1;
  bool finished = false;
  RunMessageLoop([&] {
    QDialog dialog;
    // What the session manager sends when the session ends.
    QTimer::singleShot(100, [] {
      QEvent quit(QEvent::Quit);
      QCoreApplication::sendEvent(qApp, &quit);
    });
    answer = dialog.exec();
    EXPECT_EQ(RequestedExit(), ExitCause::Unattended);
    EXPECT_TRUE(ErrorsCannotWait());
    finished = true;
  });
  EXPECT_EQ(answer, QDialog::Rejected);
  EXPECT_TRUE(finished);
  // A user's request afterwards does not make the exit one that somebody watches.
  RequestExit(ExitCause::User);
  EXPECT_EQ(RequestedExit(), ExitCause::Unattended);
  EXPECT_TRUE(ErrorsCannotWait());
}

}  // namespace
}  // namespace tavrel
