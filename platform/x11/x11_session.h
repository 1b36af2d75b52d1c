#pragma once
// What the X server ($DISPLAY) tells about the session, through connections of their own.
#include <chrono>
#include <optional>
#include <string>

#include "platform/services.h"

typedef struct _XDisplay Display;

namespace tavrel {

// The size of the X server's default screen ($DISPLAY); nothing without a display.
std::optional<ScreenSize> X11DefaultScreenSize();

// The name the running window manager announces (_NET_WM_NAME of its _NET_SUPPORTING_WM_CHECK
// window); nothing without a display or a window manager that announces itself.
std::optional<std::string> X11WindowManagerName();

// The number of virtual desktops (_NET_NUMBER_OF_DESKTOPS); 1 when the window manager does not
// tell.
int X11DesktopCount();

// The workspace shown now (_NET_CURRENT_DESKTOP), counted from 0; 0 when the window manager does
// not tell.
int X11CurrentDesktop();

// Watches the root window's picture as desktops publish it for pseudo-transparent windows
// (_XROOTPMAP_ID): xfdesktop sets it each time it has drawn its backdrop anew.
class X11RootPictureWatch {
 public:
  X11RootPictureWatch();  // watching starts here
  ~X11RootPictureWatch();
  X11RootPictureWatch(const X11RootPictureWatch&) = delete;
  X11RootPictureWatch& operator=(const X11RootPictureWatch&) = delete;

  // Waits until the picture has been set since watching started or since the last wait that saw
  // it. False when the time runs out or there is no display; after a time has run out once, every
  // later wait gives up at once (the desktop draws nothing for what is being waited for).
  bool WaitForNewPicture(std::chrono::milliseconds limit);

 private:
  Display* display_ = nullptr;
  unsigned long atom_ = 0;
  bool timedOut_ = false;
};

}  // namespace tavrel
