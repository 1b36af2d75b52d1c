#pragma once
// What happened to the files of one folder while a test ran, as the kernel reports it (inotify):
// how often a file of a given name was opened, and how often a file was renamed onto that name,
// which is how an atomic rewrite replaces it.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

namespace tavrel {

class FileEvents {
 public:
  struct Counts {
    int Opens = 0;
    int Replacements = 0;
  };

  explicit FileEvents(const std::string& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_MOVED_TO) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FileEvents() {
    if (fd_ >= 0) close(fd_);
  }
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  bool Watching() const { return fd_ >= 0; }

  // The events of the file since watching began, or since the last Take: the kernel queues each
  // one as the call that causes it returns, so they are all there once the operation has ended.
  Counts Take(const std::string& name) {
    Drain();
    Counts counts = counts_[name];
    counts_.erase(name);
    return counts;
  }

 private:
  void Drain() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) {
          Counts& counts = counts_[event->name];
          if (event->mask & IN_OPEN) ++counts.Opens;
          if (event->mask & IN_MOVED_TO) ++counts.Replacements;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  int fd_ = -1;
  std::map<std::string, Counts> counts_;
};

}  // namespace tavrel
