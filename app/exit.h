#pragma once
#include <functional>

namespace tavrel {

// Who asked Tavrel to end. Someone at the screen ("Exit Tavrel", a close request) can answer an
// error box; nobody answers one when a signal or the end of the session ends Tavrel.
enum class ExitCause { None, User, Unattended };

// How far the run is and who asked it to end: the application (TApplication) keeps it.
struct ExitState {
  enum class Phase { BeforeStartup, Starting, Running, Exiting };
  Phase Now = Phase::BeforeStartup;
  ExitCause Requested = ExitCause::None;
  // The exit sequence while the message loop runs: should the process end from inside the loop
  // (Qt does when the display goes away), an exit handler still runs it.
  std::function<void()> Unfinished;
};

// Runs the start-up sequence inside the message loop, then the loop until an exit is asked for.
// An exit asked for during start-up ends the event loops running at that moment (a modal window
// then returns unanswered) and takes effect as soon as start-up has finished.
void RunMessageLoop(const std::function<void()>& startup);

// Asks Tavrel to end through its exit sequence; whatever runs an event loop now returns from it.
// These work on the running TApplication's ExitState; without one nothing has been asked.
void RequestExit(ExitCause cause);

// The strongest cause asked for so far: an unattended request outweighs one from the user.
ExitCause RequestedExit();

// Whether an error is to be written to standard error instead of waiting in a box for a click:
// the exit is unattended, or an exit is under way while the event loops still return (a box
// would close at once).
bool ErrorsCannotWait();

}  // namespace tavrel
