#pragma once
// Whether an XEmbed tray (a tray manager owning the selection _NET_SYSTEM_TRAY_S<screen>) is on
// the X server.
#include <QObject>

#include <memory>

namespace tavrel {

class TrayManagerWatch : public QObject {
 public:
  // Asks on a connection of its own to the X server of DISPLAY; off X11 the tray is never there.
  explicit TrayManagerWatch(QObject* parent = nullptr);
  ~TrayManagerWatch() override;

  // Whether a tray manager owns the selection now (one round trip to the X server).
  bool Present();

 private:
  struct Connection;
  std::unique_ptr<Connection> x_;
};

}  // namespace tavrel
