#include "platform/tray/x11_tray_manager.h"

#include <QByteArray>

#include <cstdlib>
#include <xcb/xcb.h>

namespace tavrel {

// Core protocol only, on a connection of its own: a lost server only marks it as broken (Xlib
// would end the process), and every request on it then gets no reply.
struct TrayManagerWatch::Connection {
  xcb_connection_t* c = nullptr;
  xcb_atom_t selection = 0;

  ~Connection() {
    if (c) xcb_disconnect(c);
  }
};

TrayManagerWatch::TrayManagerWatch(QObject* parent) : QObject(parent) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return;
  auto x = std::make_unique<Connection>();
  int screenNumber = 0;
  x->c = xcb_connect(display, &screenNumber);
  if (xcb_connection_has_error(x->c)) return;
  const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      x->c, xcb_intern_atom(x->c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
  if (!reply) return;
  x->selection = reply->atom;
  std::free(reply);
  x_ = std::move(x);
}

TrayManagerWatch::~TrayManagerWatch() = default;

bool TrayManagerWatch::Present() {
  if (!x_) return false;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(x_->c, xcb_get_selection_owner(x_->c, x_->selection), nullptr);
  const bool present = reply && reply->owner != 0;
  std::free(reply);
  return present;
}

}  // namespace tavrel
