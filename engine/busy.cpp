/*
 * Holds one process-wide hook that cursor requests pass through; returning the previous hook lets
 * callers restore it.
 */
#include "engine/busy.h"

namespace tavrel {

namespace {
ScreenCursorHook cursorHook = nullptr;
}

void SetScreenCursor(ScreenCursor cursor) {
  if (cursorHook) cursorHook(cursor);
}

ScreenCursorHook InstallScreenCursorHook(ScreenCursorHook hook) {
  ScreenCursorHook previous = cursorHook;
  cursorHook = hook;
  return previous;
}

}  // namespace tavrel
