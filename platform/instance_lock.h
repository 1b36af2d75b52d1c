#pragma once
// One running Tavrel per settings folder. Two copies on the same files would overwrite each
// other's settings and working bitmaps and fight over the wallpaper and the tray.
//
// The copy that runs holds an exclusive flock(2) on a lock file for as long as it lives; the
// kernel drops it when the process ends in any way, SIGKILL included, so no lock ever goes stale.
// Beside it the copy listens on a Unix socket; a copy started later finds the lock taken, asks
// through the socket for the main window ("show") and ends. Both live in the user's runtime
// folder ($XDG_RUNTIME_DIR/tavrel, else the settings folder itself), named after the settings
// folder, so that Tavrels of other settings folders (tests, a second profile) do not meet.
#include <memory>
#include <string>

namespace tavrel {

class InstanceLock {
 public:
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock of the settings folder. Nothing when another running Tavrel holds it. When
  // the lock cannot be had at all (no usable folder, no flock there) Tavrel runs unguarded, as a
  // lock that is always taken would keep it from running.
  static std::unique_ptr<InstanceLock> Acquire(const std::string& configDir);

  // The listening socket (non-blocking), -1 when there is none.
  int Socket() const { return socket_; }

  // Answers the requests waiting on the socket: true when one asked for the main window.
  bool TakeShowRequests();

 private:
  InstanceLock() = default;
  int lock_ = -1;
  int socket_ = -1;
  std::string socketPath_;
};

// What asking the running Tavrel to show its main window came to.
enum class ShowRequest { Shown, NoAnswer, NotRunning };

// Asks the Tavrel that holds the settings folder's lock to show its main window, waiting up to
// the given time for its answer (it may be busy or still starting). NotRunning when no Tavrel
// holds the lock.
ShowRequest AskRunningInstanceToShow(const std::string& configDir, int timeoutMs);

}  // namespace tavrel
