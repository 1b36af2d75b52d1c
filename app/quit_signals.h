#pragma once
#include <functional>

namespace tavrel {

// Catches SIGTERM, SIGINT and SIGHUP from the first moments of the program on (into a self-pipe),
// so that none ends Tavrel before its exit sequence has been able to run.
void CatchQuitSignals();

// Turns the signals caught, also those caught before, into a call on the UI thread, so that a
// killed or logged-out Tavrel ends through its normal exit sequence.
void HandleQuitSignals(std::function<void()> onQuit);

}  // namespace tavrel
