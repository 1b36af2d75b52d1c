#pragma once
// A named pipe for tests of code that must never block on opening one. Should the code under
// test block anyway, the rescue opens the pipe's other end after a few seconds and closes it
// again, so that the blocked open returns (and a read sees the end of the file): the test then
// fails on Rescued() instead of hanging. Header only, no Qt.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tavrel {

class FifoRescue {
 public:
  // Creates the pipe at path; Made() tells whether that worked.
  explicit FifoRescue(std::string path, std::chrono::seconds after = std::chrono::seconds(3))
      : path_(std::move(path)), made_(mkfifo(path_.c_str(), 0600) == 0) {
    if (!made_) return;
    thread_ = std::thread([this, after] {
      std::unique_lock lock(mutex_);
      if (done_cv_.wait_for(lock, after, [this] { return done_; })) return;
      rescued_ = true;
      // Read and write at once: never blocks, and counts as the peer a blocked open waits for.
      const int fd = open(path_.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) close(fd);
    });
  }
  ~FifoRescue() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    unlink(path_.c_str());
  }
  FifoRescue(const FifoRescue&) = delete;
  FifoRescue& operator=(const FifoRescue&) = delete;

  bool Made() const { return made_; }
  // Whether something blocked on the pipe long enough to need rescuing.
  bool Rescued() {
    std::lock_guard lock(mutex_);
    return rescued_;
  }

 private:
  std::string path_;
  bool made_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool rescued_ = false;
  std::thread thread_;
};

}  // namespace tavrel
