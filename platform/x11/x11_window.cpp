#include "platform/x11/x11_window.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace tavrel {

namespace {

// Qt's connection to the X server; nothing off X11 and once the server has gone (Xlib would end
// the process on its first request then).
Display* QtDisplay() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->display() || !x11->connection() || xcb_connection_has_error(x11->connection())) {
    return nullptr;
  }
  return x11->display();
}

// The Motif window manager hints: five 32-bit fields (flags, functions, decorations, input mode,
// status), read by every X window manager.
constexpr long HintFunctions = 1, HintDecorations = 2;
constexpr long FunctionMove = 4, FunctionClose = 32;
constexpr long DecorBorder = 2, DecorTitle = 8;

}  // namespace

void AskForTitleBar(QWindow* window, TitleBar titleBar) {
  Display* display = QtDisplay();
  if (!display || !window) return;
  long hints[5] = {HintFunctions | HintDecorations,
                   FunctionMove | (titleBar == TitleBar::CloseBoxOnly ? FunctionClose : 0),
                   DecorBorder | DecorTitle, 0, 0};
  Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, static_cast<Window>(window->winId()), motif, motif, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
  XFlush(display);
}

void FlushDisplay() {
  if (Display* display = QtDisplay()) XSync(display, False);
}

}  // namespace tavrel
