#include "platform/tray/x11_tray_manager.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <cstdlib>
#include <xcb/xcb.h>

namespace tavrel {

// Core protocol only, on a connection of its own: a lost server only marks it as broken (Xlib
// would end the process), and its event masks do not mix with Qt's.
struct TrayManagerWatch::Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t selection = 0;
  xcb_atom_t manager = 0;
  xcb_window_t owner = 0;  // watched for its end
  std::unique_ptr<QSocketNotifier> notifier;

  ~Connection() {
    if (c) xcb_disconnect(c);
  }

  xcb_atom_t Atom(const QByteArray& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
  }
};

TrayManagerWatch::TrayManagerWatch(QObject* parent) : QObject(parent) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return;
  auto x = std::make_unique<Connection>();
  int screenNumber = 0;
  x->c = xcb_connect(display, &screenNumber);
  if (xcb_connection_has_error(x->c)) return;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x->c));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return;
  x->root = screens.data->root;
  x->selection = x->Atom("_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
  x->manager = x->Atom("MANAGER");
  // A new tray manager announces itself with a MANAGER message to the root window.
  const uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(x->c, x->root, XCB_CW_EVENT_MASK, &rootMask);
  x->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x->c), QSocketNotifier::Read);
  connect(x->notifier.get(), &QSocketNotifier::activated, this, &TrayManagerWatch::ReadEvents);
  x_ = std::move(x);
  Check();
}

TrayManagerWatch::~TrayManagerWatch() = default;

void TrayManagerWatch::Check() {
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(x_->c, xcb_get_selection_owner(x_->c, x_->selection), nullptr);
  const xcb_window_t owner = reply ? reply->owner : 0;
  std::free(reply);
  if (owner && owner != x_->owner) {
    // Its end comes as a DestroyNotify; one that is already gone raises an error that is ignored.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x_->c, owner, XCB_CW_EVENT_MASK, &mask);
  }
  x_->owner = owner;
  xcb_flush(x_->c);
  const bool present = owner != 0;
  if (present != present_) {
    present_ = present;
    emit PresenceChanged(present);
  }
}

void TrayManagerWatch::ReadEvents() {
  bool changed = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(x_->c)) {
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_CLIENT_MESSAGE) {
      auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
      if (message->type == x_->manager && message->data.data32[1] == x_->selection) changed = true;
    } else if (type == XCB_DESTROY_NOTIFY) {
      if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == x_->owner) changed = true;
    }
    std::free(event);
  }
  if (xcb_connection_has_error(x_->c)) {
    // The X server has gone: no tray any more, and nothing more to read.
    x_->notifier->setEnabled(false);
    if (present_) {
      present_ = false;
      emit PresenceChanged(false);
    }
    return;
  }
  if (changed) Check();
}

}  // namespace tavrel
