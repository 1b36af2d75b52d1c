// A pointer for a headless wlroots compositor (sway), which has no input devices of its own:
// reads commands from standard input, one a line, and answers each with "ok" once the
// compositor has taken it.
//   move <x> <y>            the pointer to a point of the output layout (extent given at start)
//   click left|right|middle
// Usage: virtual_pointer <layout width> <layout height>
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "virtual-pointer-unstable-v1-client-protocol.h"

// Both are set by global() during the first roundtrip in main. The manager is required, whereas
// the protocol lets a virtual pointer be created without a seat.
static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

// Called for each global the compositor announces. Keeps the first seat and the pointer manager,
// both bound at version 1, and ignores the rest.
static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  }
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}
static const struct wl_registry_listener listener = {global, global_remove};

// Milliseconds for event timestamps: 12 s and 345000000 ns give 12345. The cut to 32 bits wraps
// after about 49 days.
static uint32_t now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: virtual_pointer <width> <height>\n");
    return 2;
  }
  const uint32_t width = (uint32_t)atoi(argv[1]), height = (uint32_t)atoi(argv[2]);
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "virtual_pointer: no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  // Returns once the compositor has sent its announcements, so a manager still null afterwards is
  // not offered.
  wl_display_roundtrip(display);
  if (!manager) {
    fprintf(stderr, "virtual_pointer: the compositor offers no virtual pointers\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);
  // Output to a pipe would otherwise be held back in a full buffer, and a test waiting for "ok"
  // would hang.
  setvbuf(stdout, NULL, _IOLBF, 0);
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    unsigned x = 0, y = 0;
    char button[16] = "";
    if (sscanf(line, "move %u %u", &x, &y) == 2) {
      // The position counts relative to the extent: x 640 of width 1280 is the middle of the
      // layout.
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
      // A frame ends a group of events that belong together.
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (sscanf(line, "click %15s", button) == 1) {
      // Any word but "right" and "middle" clicks the left button.
      const uint32_t code = strcmp(button, "right") == 0    ? BTN_RIGHT
                            : strcmp(button, "middle") == 0 ? BTN_MIDDLE
                                                            : BTN_LEFT;
      zwlr_virtual_pointer_v1_button(pointer, now_ms(), code, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(pointer);
      // The compositor handles the press before the release is sent.
      wl_display_roundtrip(display);
      zwlr_virtual_pointer_v1_button(pointer, now_ms(), code, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else {
      fprintf(stderr, "virtual_pointer: unknown command %s", line);
      return 2;
    }
    // This wait is what "ok" stands for; on a lost connection the program ends without printing
    // it.
    if (wl_display_roundtrip(display) < 0) return 1;
    printf("ok\n");
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  // Sends out the destroy request before the connection is closed.
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
