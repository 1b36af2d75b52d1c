#pragma once
// One running Tavrel per settings folder. Two copies on the same files would overwrite each
// other's settings and working bitmaps and fight over the wallpaper and the tray.
//
// The copy that runs holds an exclusive flock(2) on a lock file for as long as it lives; the
// kernel drops it when the process ends in any way, SIGKILL included, so no lock ever goes stale.
// Beside it the copy listens on a Unix socket; a copy started later finds the lock taken, asks
// through the socket for the main window ("show") and ends. Both live in the user's runtime
// folder ($XDG_RUNTIME_DIR/tavrel, when that subfolder is the user's own with mode 0700, else the
// settings folder itself), named after the settings folder's device and inode: every spelling of
// its path is the same folder, and Tavrels of other settings folders (tests, a second profile) do
// not meet.
//
// The copy also binds an abstract Unix socket of that name, which the kernel frees with the
// process too. It is the lock where no lock file can be had at all (a read-only settings folder
// and no runtime folder), and it keeps apart copies whose lock files lie in different places (one
// started without a runtime folder). Any user may bind an abstract name, so a copy that finds one
// taken yields only to a holder of its own user (SO_PEERCRED); a name another user holds is
// passed over for the next one.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class InstanceLock {
 public:
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock of the settings folder. Nothing when another running Tavrel of this user holds
  // it. Only when neither a lock file nor any abstract name can be had does Tavrel run unguarded
  // (Guarded() false), as a lock that is always taken would keep it from running.
  static std::unique_ptr<InstanceLock> Acquire(const std::string& configDir);

  bool Guarded() const { return lock_ >= 0 || !listeners_.empty(); }

  // A descriptor that is readable whenever a request may be waiting (an epoll set of the sockets
  // and the connections still being read); -1 when there is no socket.
  int Socket() const { return epoll_; }

  // Answers the requests that have arrived, without ever waiting: true when one asked for the
  // main window. A connection that has not sent its whole request yet is kept for a later call
  // (for a short while, and only a few of them), so no client can hold up the caller.
  bool TakeShowRequests();

 private:
  InstanceLock() = default;
  void Watch(int fd);
  struct Peer {
    int Fd;
    std::string Received;
    std::chrono::steady_clock::time_point Since;
  };
  void Drop(std::size_t peer);

  int lock_ = -1;
  std::vector<int> listeners_;
  std::vector<Peer> peers_;
  int epoll_ = -1;
  std::string socketPath_;
};

// The name the settings folder's lock file, socket and abstract socket carry: the folder's
// device and inode, or, for a folder that does not exist, its path with "." and ".." resolved.
std::string SettingsFolderId(const std::string& configDir);

// What asking the running Tavrel to show its main window came to.
enum class ShowRequest { Shown, NoAnswer, NotRunning };

// Asks the Tavrel that holds the settings folder's lock to show its main window, waiting up to
// the given time for its answer (it may be busy or still starting). NotRunning when no Tavrel of
// this user holds the lock.
ShowRequest AskRunningInstanceToShow(const std::string& configDir, int timeoutMs);

}  // namespace tavrel
