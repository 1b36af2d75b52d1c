#pragma once
#include <functional>

namespace tavrel {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the UI thread (through a self-pipe), so that
// a killed or logged-out Tavrel ends through its normal exit sequence.
void HandleQuitSignals(std::function<void()> onQuit);

}  // namespace tavrel
