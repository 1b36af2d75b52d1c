#include "app/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

namespace tavrel {

namespace {
int pipeFds[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  // Nothing useful can be done if the pipe is full: a quit is already pending then.
  [[maybe_unused]] ssize_t n = write(pipeFds[1], &byte, 1);
}
}  // namespace

void CatchQuitSignals() {
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("tavrel: pipe");
    return;
  }
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

void HandleQuitSignals(std::function<void()> onQuit) {
  if (pipeFds[0] < 0) return;
  // Signals caught before are in the pipe already: the notifier reports them at once.
  // Owned by the application object, so that it goes when the application does.
  auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onQuit] {
    char buffer[64];
    while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    onQuit();
  });
}

}  // namespace tavrel
