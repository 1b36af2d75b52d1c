#pragma once
// Whether an XEmbed tray (a tray manager owning the selection _NET_SYSTEM_TRAY_S<screen>) is on
// the X server, followed as tray hosts come and go.
#include <QObject>

#include <memory>

namespace tavrel {

class TrayManagerWatch : public QObject {
  Q_OBJECT
 public:
  // Watches on a connection of its own to the X server of DISPLAY; off X11 the tray is never
  // there.
  explicit TrayManagerWatch(QObject* parent = nullptr);
  ~TrayManagerWatch() override;

  bool Present() const { return present_; }

 signals:
  void PresenceChanged(bool present);

 private:
  void Check();
  void ReadEvents();

  struct Connection;
  std::unique_ptr<Connection> x_;
  bool present_ = false;
};

}  // namespace tavrel
