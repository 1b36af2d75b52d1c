#include "platform/instance_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char ShowMessage[] = "show\n";
constexpr char ShownMessage[] = "ok\n";
// Abstract names tried in turn when other users hold the first ones.
constexpr int AbstractNames = 8;
// Connections still being read: at most this many, each for at most this long.
constexpr std::size_t MaxPeers = 16;
constexpr auto PeerPatience = std::chrono::seconds(2);
// How long a copy that holds an abstract name may take from bind to listen.
constexpr auto ListenGrace = std::chrono::milliseconds(300);

// $XDG_RUNTIME_DIR/tavrel when the runtime folder is an absolute folder of this user's and the
// subfolder is a folder (not a link) of this user's with mode 0700; else the settings folder.
// A runtime folder others may write to (root's XDG_RUNTIME_DIR=/tmp) would otherwise let them
// plant the subfolder, with a held lock in it.
std::string RuntimeFolder(const std::string& configDir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == getuid()) {
    const std::string folder = std::string(runtime) + "/tavrel";
    mkdir(folder.c_str(), 0700);
    if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
        (st.st_mode & 07777) == 0700)
      return folder;
  }
  return configDir;
}

// The common name of the settings folder's lock file and socket file, without their endings.
std::string FilesBase(const std::string& configDir, const std::string& id) {
  return RuntimeFolder(configDir) + "/instance-" + id;
}

bool PeerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         size == sizeof credentials && credentials.uid == getuid();
}

struct Address {
  sockaddr_un Un{};
  socklen_t Length = 0;
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&Un); }
};

// A socket file's address; false when the path is too long for one.
bool FileAddress(const std::string& path, Address& address) {
  address.Un.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.Un.sun_path) return false;
  std::memcpy(address.Un.sun_path, path.c_str(), path.size() + 1);
  address.Length = sizeof address.Un;
  return true;
}

// The folder's k-th abstract name: a leading NUL, then the text, without a terminator.
Address AbstractAddress(const std::string& id, int k) {
  Address address;
  address.Un.sun_family = AF_UNIX;
  std::string name = "tavrel-" + id;
  if (k > 0) {
    // Appended in two steps: GCC 12 at -O3 takes "-" + std::to_string(k) for an overlapping copy.
    name += '-';
    name += std::to_string(k);
  }
  std::memcpy(address.Un.sun_path + 1, name.data(), name.size());
  address.Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

// A connection to the address, or -1. Non-blocking, so that a holder whose queue is full does
// not keep the caller waiting.
int Connect(const Address& address) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, address.Get(), address.Length) == 0) return fd;
  close(fd);
  return -1;
}

// A non-blocking socket listening at the address, or -1 with errno set by the step that failed
// (EADDRINUSE: the name is taken).
int Listen(const Address& address) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (bind(fd, address.Get(), address.Length) == 0 && listen(fd, 16) == 0) return fd;
  const int error = errno;
  close(fd);
  errno = error;
  return -1;
}

// Waits for the descriptor to be ready, retrying on signals; false on timeout.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

bool SendAll(int fd, const char* text) {
  const std::size_t size = std::strlen(text);
  return send(fd, text, size, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(size);
}

// Reads what the peer sends until a line end, at most a few bytes, until the deadline.
std::string ReceiveLine(int fd, Clock::time_point deadline) {
  std::string line;
  char buffer[16];
  while (line.size() < 16 && line.find('\n') == std::string::npos && WaitFor(fd, POLLIN, deadline)) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line;
}

// Asks the holder on the other end of the connection for the main window; closes it.
ShowRequest Exchange(int fd, Clock::time_point deadline) {
  const bool shown = SendAll(fd, ShowMessage) && ReceiveLine(fd, deadline) == ShownMessage;
  close(fd);
  return shown ? ShowRequest::Shown : ShowRequest::NoAnswer;
}

// Whether some process holds the lock file's flock.
bool LockIsHeld(const std::string& lockPath) {
  const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// The lock file, opened; -1 when none can be had. Whatever else stands at its name (a link, a
// folder, a socket, a file of another user) was not made by Tavrel and would leave the copy
// unguarded or guarded by something others control: it is removed and the file made again.
int OpenLockFile(const std::string& path) {
  constexpr int Flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | Flags, 0600);
    // A file made earlier in a folder that is read-only now locks as well opened for reading.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(path.c_str(), O_RDONLY | Flags);
    struct stat st;
    if (fd >= 0) {
      if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid()) return fd;
      close(fd);
    } else if (lstat(path.c_str(), &st) != 0 ||
               (S_ISREG(st.st_mode) && st.st_uid == getuid())) {
      return -1;  // nothing in the way: the folder allows no file (or the file no opening)
    }
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) return -1;
  }
  return -1;
}

enum class NameState { Taken, HeldByThisUser, None };

// Binds the first of the folder's abstract names that no other user holds. HeldByThisUser when a
// process of this user's listens on one before it: a running copy.
NameState TakeAbstractName(const std::string& id, int& listener) {
  for (int k = 0; k < AbstractNames; ++k) {
    const Address address = AbstractAddress(id, k);
    if (const int fd = Listen(address); fd >= 0) {
      listener = fd;
      return NameState::Taken;
    }
    if (errno != EADDRINUSE) return NameState::None;
    // Taken: by a copy of this user's, which listens within moments of binding, or by someone
    // else, whose name is passed over.
    for (const auto end = Clock::now() + ListenGrace; Clock::now() < end;) {
      const int peer = Connect(address);
      if (peer >= 0) {
        const bool mine = PeerIsThisUser(peer);
        close(peer);
        if (mine) return NameState::HeldByThisUser;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return NameState::None;
}

}  // namespace

std::string SettingsFolderId(const std::string& configDir) {
  char id[40];
  struct stat st;
  if (stat(configDir.c_str(), &st) == 0) {
    std::snprintf(id, sizeof id, "%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return id;
  }
  // A folder that is not there (yet) is known by its path with "." and ".." resolved.
  std::error_code error;
  const std::string path = std::filesystem::weakly_canonical(configDir, error).string();
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : error ? configDir : path) hash = (hash ^ c) * 1099511628211ull;
  std::snprintf(id, sizeof id, "p%016llx", static_cast<unsigned long long>(hash));
  return id;
}

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const std::string& configDir) {
  std::unique_ptr<InstanceLock> lock(new InstanceLock);
  const std::string id = SettingsFolderId(configDir);
  const std::string base = FilesBase(configDir, id);
  lock->lock_ = OpenLockFile(base + ".lock");
  if (lock->lock_ >= 0 && flock(lock->lock_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return nullptr;
    close(lock->lock_);  // a file system without flock: the abstract name is the lock
    lock->lock_ = -1;
  }
  int abstract = -1;
  switch (TakeAbstractName(id, abstract)) {
    case NameState::HeldByThisUser: return nullptr;
    case NameState::Taken: lock->listeners_.push_back(abstract); break;
    case NameState::None: break;
  }

  // Holding the lock file, this copy owns the socket's name: one left by a killed copy goes.
  Address address;
  const std::string path = base + ".socket";
  if (lock->lock_ >= 0 && FileAddress(path, address)) {
    unlink(path.c_str());
    if (const int fd = Listen(address); fd >= 0) {
      lock->listeners_.push_back(fd);
      lock->socketPath_ = path;
    }
  }
  if (!lock->listeners_.empty()) {
    lock->epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (int fd : lock->listeners_) lock->Watch(fd);
  }
  if (!lock->Guarded())
    std::fputs("tavrel: no lock could be had for the settings folder; running unguarded\n", stderr);
  return lock;
}

InstanceLock::~InstanceLock() {
  while (!peers_.empty()) Drop(peers_.size() - 1);
  for (int fd : listeners_) close(fd);
  if (!socketPath_.empty()) unlink(socketPath_.c_str());
  if (epoll_ >= 0) close(epoll_);
  if (lock_ >= 0) close(lock_);
}

void InstanceLock::Watch(int fd) {
  if (epoll_ < 0) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void InstanceLock::Drop(std::size_t peer) {
  close(peers_[peer].Fd);  // which also takes it out of the epoll set
  peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(peer));
}

bool InstanceLock::TakeShowRequests() {
  const auto now = Clock::now();
  for (int listener : listeners_) {
    for (;;) {
      const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (peer < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;  // EAGAIN: none left
      }
      // Anyone may reach the abstract name; only this user's copies are answered.
      if (!PeerIsThisUser(peer)) {
        close(peer);
        continue;
      }
      if (peers_.size() >= MaxPeers) Drop(0);  // the oldest
      peers_.push_back({peer, {}, now});
      Watch(peer);
    }
  }
  bool show = false;
  for (std::size_t i = 0; i < peers_.size();) {
    Peer& peer = peers_[i];
    bool complete = false;
    char buffer[16];
    for (;;) {
      const ssize_t n = recv(peer.Fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        peer.Received.append(buffer, static_cast<std::size_t>(n));
        complete = peer.Received.find('\n') != std::string::npos || peer.Received.size() >= 16;
        if (complete) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      complete = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);  // ended, or broken
      break;
    }
    if (!complete && now - peer.Since < PeerPatience) {
      ++i;
      continue;
    }
    if (peer.Received == ShowMessage) {
      show = true;
      SendAll(peer.Fd, ShownMessage);
    }
    Drop(i);
  }
  return show;
}

ShowRequest AskRunningInstanceToShow(const std::string& configDir, int timeoutMs) {
  const std::string id = SettingsFolderId(configDir);
  const std::string base = FilesBase(configDir, id);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Address file;
  const bool hasFile = FileAddress(base + ".socket", file);
  for (;;) {
    bool running = LockIsHeld(base + ".lock");
    if (running && hasFile) {
      // A link planted at the name would lead elsewhere: only this user's listener is asked.
      const int fd = Connect(file);
      if (fd >= 0 && PeerIsThisUser(fd)) return Exchange(fd, deadline);
      if (fd >= 0) close(fd);
    }
    for (int k = 0; k < AbstractNames; ++k) {
      const int fd = Connect(AbstractAddress(id, k));
      if (fd < 0) continue;
      if (PeerIsThisUser(fd)) return Exchange(fd, deadline);
      close(fd);
    }
    if (!running) return ShowRequest::NotRunning;
    // The running copy may have the lock and not yet its socket.
    if (Clock::now() >= deadline) return ShowRequest::NoAnswer;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tavrel
