#pragma once
// The screen cursor during long operations. The engine only says which cursor it wants; the
// application installs the function that shows it, so the engine needs no window toolkit.

namespace tavrel {

enum class ScreenCursor { Arrow, HourGlass, Default };

using ScreenCursorHook = void (*)(ScreenCursor);

// Shows the cursor through the installed hook; without one it does nothing.
void SetScreenCursor(ScreenCursor cursor);
// Installs the hook (nullptr removes it); returns the one it replaces.
ScreenCursorHook InstallScreenCursorHook(ScreenCursorHook hook);

}  // namespace tavrel
