#pragma once
// What the X server ($DISPLAY) tells about the session, through connections of their own.
#include <optional>
#include <string>

namespace tavrel {

// The name the running window manager announces (_NET_WM_NAME of its _NET_SUPPORTING_WM_CHECK
// window); nothing without a display or a window manager that announces itself.
std::optional<std::string> X11WindowManagerName();

// The number of virtual desktops (_NET_NUMBER_OF_DESKTOPS); 1 when the window manager does not
// tell.
int X11DesktopCount();

}  // namespace tavrel
