#include "platform/instance_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/files.h"

namespace tavrel {

namespace {

constexpr char ShowMessage[] = "show\n";
constexpr char ShownMessage[] = "ok\n";

// $XDG_RUNTIME_DIR/tavrel when the runtime folder is an absolute folder of this user's, else
// the settings folder.
std::string RuntimeFolder(const std::string& configDir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == getuid()) {
    const std::string folder = std::string(runtime) + "/tavrel";
    if (MakeFolders(folder)) return folder;
  }
  return configDir;
}

// The files' common name: the settings folder's path, hashed (FNV-1a).
std::string BaseName(const std::string& configDir) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : configDir) hash = (hash ^ c) * 1099511628211ull;
  char name[40];
  std::snprintf(name, sizeof name, "instance-%016llx", static_cast<unsigned long long>(hash));
  return RuntimeFolder(configDir) + "/" + name;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits for the descriptor to be ready, retrying on signals; false on timeout.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

bool SendAll(int fd, const char* text) {
  const std::size_t size = std::strlen(text);
  return send(fd, text, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// Reads what the peer sends until a line end, at most a few bytes, until the deadline.
std::string ReceiveLine(int fd, std::chrono::steady_clock::time_point deadline) {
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

// Whether some process holds the lock file's flock.
bool LockIsHeld(const std::string& lockPath) {
  const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const std::string& configDir) {
  std::unique_ptr<InstanceLock> lock(new InstanceLock);
  const std::string base = BaseName(configDir);
  lock->lock_ = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock->lock_ >= 0 && flock(lock->lock_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return nullptr;
    close(lock->lock_);  // a file system without flock: unguarded
    lock->lock_ = -1;
  }
  if (lock->lock_ < 0) return lock;

  // Holding the lock, this copy owns the socket's name: one left by a killed copy goes.
  sockaddr_un address;
  const std::string path = base + ".socket";
  if (!SocketAddress(path, address)) return lock;
  unlink(path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return lock;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return lock;
  }
  lock->socket_ = fd;
  lock->socketPath_ = path;
  return lock;
}

InstanceLock::~InstanceLock() {
  if (socket_ >= 0) {
    close(socket_);
    unlink(socketPath_.c_str());
  }
  if (lock_ >= 0) close(lock_);
}

bool InstanceLock::TakeShowRequests() {
  bool show = false;
  for (;;) {
    const int peer = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return show;  // EAGAIN: none left
    }
    // The asking copy writes at once; one that does not is not waited for long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    if (ReceiveLine(peer, deadline) == ShowMessage) {
      show = true;
      SendAll(peer, ShownMessage);
    }
    close(peer);
  }
}

ShowRequest AskRunningInstanceToShow(const std::string& configDir, int timeoutMs) {
  const std::string base = BaseName(configDir);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  sockaddr_un address;
  if (!SocketAddress(base + ".socket", address)) return ShowRequest::NoAnswer;
  for (;;) {
    if (!LockIsHeld(base + ".lock")) return ShowRequest::NotRunning;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ShowRequest::NoAnswer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const bool shown = SendAll(fd, ShowMessage) && ReceiveLine(fd, deadline) == ShownMessage;
      close(fd);
      return shown ? ShowRequest::Shown : ShowRequest::NoAnswer;
    }
    close(fd);
    // The running copy may have the lock and not yet its socket.
    if (std::chrono::steady_clock::now() >= deadline) return ShowRequest::NoAnswer;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tavrel
