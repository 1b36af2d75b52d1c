#include "platform/child_work.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace tavrel {

namespace {

long long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

}  // namespace

std::shared_ptr<unsigned char> RunInChild(std::size_t Bytes, int TimeoutMs,
                                          const std::function<void(unsigned char* shared)>& Work) {
  void* mapped = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  std::shared_ptr<unsigned char> shared(static_cast<unsigned char*>(mapped),
                                        [Bytes](unsigned char* at) { munmap(at, Bytes); });
  // The write end closes as the child ends, however it ends, which wakes the wait below.
  int ended[2];
  if (pipe2(ended, O_CLOEXEC) != 0) return nullptr;
  const pid_t child = fork();
  if (child == 0) {
    close(ended[0]);
    // A child that the parent could not stop ends by itself a little later.
    signal(SIGALRM, SIG_DFL);
    alarm(static_cast<unsigned>(TimeoutMs / 1000 + 3));
    Work(shared.get());
    _exit(0);
  }
  close(ended[1]);
  if (child < 0) {
    close(ended[0]);
    return nullptr;
  }
  const long long deadline = NowMs() + TimeoutMs;
  pollfd wait{ended[0], POLLIN, 0};
  for (;;) {
    const long long left = deadline - NowMs();
    if (left <= 0) break;
    const int n = poll(&wait, 1, static_cast<int>(left));
    if (n > 0 || (n < 0 && errno != EINTR)) break;
  }
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  close(ended[0]);
  return shared;
}

}  // namespace tavrel
