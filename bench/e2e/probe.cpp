// Timing probe for bench/next_e2e.sh, on the X server of $DISPLAY. Times are wall-clock
// milliseconds from just before the command is started; one figure is printed.
//   probe pmap -- CMD...   until the root window's _XROOTPMAP_ID names another pixmap (a click
//                          of xdotool on Tavrel's tray icon: Tavrel itself goes on running)
//   probe exit -- CMD...   until CMD has exited (a wallpaper setter or a decoder, whole process);
//                          fails when the command fails
//   probe embed -- CMD...  until a window leaves the root window for a tray host's and is mapped
//                          there (a tray icon embedded); then CMD is ended with SIGTERM
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

pid_t Start(char** argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  return pid;
}

unsigned long RootPixmap(Display* display, Window root, Atom property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  unsigned long pixmap = 0;
  if (XGetWindowProperty(display, root, property, 0, 1, False, XA_PIXMAP, &type, &format, &count,
                         &after, &data) == Success && data && count == 1)
    pixmap = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return pixmap;
}

// Waits for the next X event up to the deadline; false on timeout.
bool NextEvent(Display* display, XEvent& event, Clock::time_point deadline) {
  while (!XPending(display)) {
    const double left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left) + 1);
  }
  XNextEvent(display, &event);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: probe pmap|exit|embed -- command...\n");
    return 2;
  }
  const std::string mode = argv[1];
  char** command = argv + 3;
  const auto deadline = Clock::now() + std::chrono::seconds(60);

  if (mode == "exit") {
    const auto start = Clock::now();
    const pid_t pid = Start(command);
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = Since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "probe: %s failed\n", command[0]);
      return 1;
    }
    std::printf("%.2f\n", ms);
    return 0;
  }

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "probe: no display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  if (mode == "pmap") {
    const Atom property = XInternAtom(display, "_XROOTPMAP_ID", False);
    XSelectInput(display, root, PropertyChangeMask);
    const unsigned long before = RootPixmap(display, root, property);
    XSync(display, False);
    const auto start = Clock::now();
    const pid_t pid = Start(command);
    XEvent event;
    while (NextEvent(display, event, deadline)) {
      if (event.type == PropertyNotify && event.xproperty.atom == property &&
          RootPixmap(display, root, property) != before) {
        const double ms = Since(start);
        waitpid(pid, nullptr, 0);
        std::printf("%.2f\n", ms);
        return 0;
      }
    }
    std::fprintf(stderr, "probe: the root pixmap did not change\n");
    return 1;
  }
  if (mode == "embed") {
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    const auto start = Clock::now();
    const pid_t pid = Start(command);
    XEvent event;
    Window icon = 0;
    double ms = -1;
    while (ms < 0 && NextEvent(display, event, deadline)) {
      if (event.type == ReparentNotify && event.xreparent.event == root &&
          event.xreparent.parent != root)
        icon = event.xreparent.window;
      // The tray host maps the icon once it is embedded: polled, as the map is reported to the
      // host's window only.
      while (icon && ms < 0 && Clock::now() < deadline) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, icon, &attributes) && attributes.map_state == IsViewable)
          ms = Since(start);
        else
          usleep(200);
      }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (ms < 0) {
      std::fprintf(stderr, "probe: no tray icon was embedded\n");
      return 1;
    }
    std::printf("%.2f\n", ms);
    return 0;
  }
  std::fprintf(stderr, "probe: unknown mode %s\n", mode.c_str());
  return 2;
}
