#pragma once
// Runs work in a child process whose files cannot grow past a limit, as on a full disk: a write
// past it fails with EFBIG instead of ending the process. Returns the child's exit status: what
// work returns, 3 when the limit could not be set, -1 when the child did not exit normally.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace tavrel {

template <typename Work>
int ExitOfWorkWithFileSizeLimit(rlim_t limit, Work work) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit fsize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) _exit(3);
    _exit(work());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tavrel
