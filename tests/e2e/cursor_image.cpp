// Prints the cursor that the X server shows now, as its size, hot spot and a hash of its pixels,
// so that a test can tell whether the cursor on the screen changed.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdint>
#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  int event = 0, error = 0, major = 4, minor = 0;
  if (!XFixesQueryExtension(display, &event, &error) || !XFixesQueryVersion(display, &major, &minor))
    return 1;
  XFixesCursorImage* cursor = XFixesGetCursorImage(display);
  if (!cursor) return 1;
  uint64_t hash = 14695981039346656037ull;
  for (int i = 0; i < int(cursor->width) * int(cursor->height); ++i) {
    hash = (hash ^ (cursor->pixels[i] & 0xffffffffu)) * 1099511628211ull;
  }
  std::printf("%dx%d+%d+%d %016llx\n", cursor->width, cursor->height, cursor->xhot, cursor->yhot,
              static_cast<unsigned long long>(hash));
  XFree(cursor);
  XCloseDisplay(display);
  return 0;
}
