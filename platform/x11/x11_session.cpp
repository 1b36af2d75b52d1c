/*
 * Answers questions about the X session from the default screen and from window properties. Each
 * query function opens a connection of its own and closes it before returning, and falls back to
 * nothing, 1 or 0 when the display or the property gives no usable answer. The watch keeps one
 * connection for its whole life instead, because its event selection belongs to that connection.
 */
#include "platform/x11/x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <cerrno>

#include <memory>

namespace tavrel {

namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

// The property's items, when it has the type and format asked for.
template <typename Item>
std::optional<std::basic_string<Item>> ReadProperty(Display* display, Window window,
                                                    const char* name, Atom type, int format) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length of 1024 counts 32-bit units, so at most 4096 bytes are read and a longer value
  // comes back cut off.
  const int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0,
                                        1024, False, type, &actualType, &actualFormat, &count,
                                        &after, &data);
  std::optional<std::basic_string<Item>> result;
  // The call also succeeds for an absent property or one of another type, so type and format must
  // match before the bytes are read as Item.
  if (status == Success && data && actualType == type && actualFormat == format)
    result.emplace(reinterpret_cast<const Item*>(data), count);
  if (data) XFree(data);
  return result;
}

// Format-32 properties come as longs, whatever their wire size.
std::optional<unsigned long> ReadCardinal(Display* display, Window window, const char* name,
                                          Atom type) {
  auto items = ReadProperty<unsigned long>(display, window, name, type, 32);
  if (!items || items->empty()) return std::nullopt;
  return items->front();
}

// A window the window manager may have destroyed: errors are not fatal here.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::optional<ScreenSize> X11DefaultScreenSize() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  const int screen = DefaultScreen(display);
  ScreenSize size{DisplayWidth(display, screen), DisplayHeight(display, screen)};
  XCloseDisplay(display);
  return size;
}

std::optional<std::string> X11WindowManagerName() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  Display* d = display.get();
  const auto check = ReadCardinal(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (!check) return std::nullopt;
  // The error handler is process-wide; errors of earlier requests are delivered to the previous
  // one first.
  XSync(d, False);
  auto* previous = XSetErrorHandler(IgnoreErrors);
  // A stale property of a window manager that has gone names a window that no longer points to
  // itself.
  std::optional<std::string> name;
  // check holds a value here, so a failed read, being empty, compares unequal and leaves name
  // empty.
  if (ReadCardinal(d, *check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) == check) {
    auto utf8 = ReadProperty<char>(d, *check, "_NET_WM_NAME",
                                   XInternAtom(d, "UTF8_STRING", False), 8);
    name = utf8 ? utf8 : ReadProperty<char>(d, *check, "WM_NAME", XA_STRING, 8);
  }
  // Errors of the reads above must arrive while IgnoreErrors is still installed.
  XSync(d, False);
  XSetErrorHandler(previous);
  return name;
}

int X11DesktopCount() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return 1;
  const auto count =
      ReadCardinal(display.get(), DefaultRootWindow(display.get()), "_NET_NUMBER_OF_DESKTOPS",
                   XA_CARDINAL);
  // A bound against a broken property: no desktop has thousands of workspaces.
  return count && *count >= 1 && *count <= 64 ? static_cast<int>(*count) : 1;
}

int X11CurrentDesktop() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return 0;
  const auto current =
      ReadCardinal(display.get(), DefaultRootWindow(display.get()), "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  return current && *current < 64 ? static_cast<int>(*current) : 0;
}

X11RootPictureWatch::X11RootPictureWatch() : display_(XOpenDisplay(nullptr)) {
  if (!display_) return;
  atom_ = XInternAtom(display_, "_XROOTPMAP_ID", False);
  XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
  // The server takes the selection before anything that follows can set the property.
  XSync(display_, False);
}

X11RootPictureWatch::~X11RootPictureWatch() {
  if (display_) XCloseDisplay(display_);
}

bool X11RootPictureWatch::WaitForNewPicture(std::chrono::milliseconds limit) {
  if (!display_ || timedOut_) return false;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Events that Xlib has already queued are invisible to poll, so the queue is drained before
    // waiting on the socket.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == PropertyNotify && event.xproperty.atom == atom_) return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    // The extra millisecond makes up for rounding down: with 4.7 ms left, count() is 4 and poll
    // waits up to 5. After a signal the loop goes round with the time left computed anew.
    if (poll(&connection, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) break;
    if (connection.revents & (POLLERR | POLLHUP)) break;
  }
  timedOut_ = true;
  return false;
}

}  // namespace tavrel
