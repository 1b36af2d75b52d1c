// The X server's resources of a process, for the soak: x_resources <pid> prints
//   pixmaps <n> <bytes>   the pixmaps of the process's connections and the bytes they hold
//   server <n>            the pixmaps of all clients (a wallpaper kept after its setter's
//                         connection closed belongs to no process any more)
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

long Pixmaps(Display* display, Atom pixmap, XID client) {
  int types = 0;
  XResType* resources = nullptr;
  long count = 0;
  if (XResQueryClientResources(display, client, &types, &resources)) {
    for (int i = 0; i < types; ++i)
      if (resources[i].resource_type == pixmap) count += static_cast<long>(resources[i].count);
    XFree(resources);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <pid>\n", argv[0]);
    return 2;
  }
  const long pid = std::atol(argv[1]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x_resources: no display\n");
    return 1;
  }
  const Atom pixmap = XInternAtom(display, "PIXMAP", False);

  // The connections of the process.
  XResClientIdSpec all{0, XRES_CLIENT_ID_PID_MASK};
  long ids = 0;
  XResClientIdValue* values = nullptr;
  std::set<XID> mine;
  if (XResQueryClientIds(display, 1, &all, &ids, &values) == Success) {
    for (long i = 0; i < ids; ++i) {
      const auto& [id, length, value] = values[i];  // a connection, and what the server says of it
      if (XResGetClientPid(&values[i]) == pid) mine.insert(id.client);
    }
    XResClientIdsDestroy(ids, values);
  }
  long count = 0;
  unsigned long bytes = 0;
  for (XID client : mine) {
    count += Pixmaps(display, pixmap, client);
    unsigned long clientBytes = 0;
    if (XResQueryClientPixmapBytes(display, client, &clientBytes)) bytes += clientBytes;
  }
  std::printf("pixmaps %ld %lu\n", count, bytes);

  int clients = 0;
  XResClient* list = nullptr;
  long server = 0;
  if (XResQueryClients(display, &clients, &list)) {
    for (int i = 0; i < clients; ++i) server += Pixmaps(display, pixmap, list[i].resource_base);
    XFree(list);
  }
  std::printf("server %ld\n", server);
  XCloseDisplay(display);
  return mine.empty() ? 1 : 0;
}
