#pragma once
// What Tavrel asks of the X server for its own windows, beside what Qt asks by itself.
class QWindow;

namespace tavrel {

// The title bars Tavrel's windows have: a title and a border, and at most a close box.
enum class TitleBar { NoButtons, CloseBoxOnly };

// Asks the window manager for exactly that title bar: no window menu, no minimise or maximise
// button, no resize handles, and a close box only with CloseBoxOnly; moving stays allowed. Qt
// cannot ask for a title bar without buttons (it then restricts the window's functions and leaves
// the decorations to the window manager). Call it before the window is mapped: window managers
// read the request when they take a window on. Does nothing off X11.
void AskForTitleBar(QWindow* window, TitleBar titleBar);

// Hands everything asked of the X server so far to it and waits until it has been done, without
// processing any event: a busy picture or cursor set before long work then reaches the screen
// before the work starts. Does nothing off X11 or when the X server has gone.
void FlushDisplay();

}  // namespace tavrel
