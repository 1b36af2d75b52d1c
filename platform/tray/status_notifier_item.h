#pragma once
// Tavrel's icon on a StatusNotifierItem tray (KDE Plasma, waybar, GNOME's AppIndicator extension):
// the org.kde.StatusNotifierItem object and its com.canonical.dbusmenu menu on the session bus,
// answered from a thread of their own, so that a tray host reading the icon or the menu never
// waits for the user-interface thread, which is busy while a picture is previewed or installed.
//
// The item registers with org.kde.StatusNotifierWatcher whenever one appears on the bus, again
// after every restart of it, and says whether one is there. What the host asks of the item
// (activation, the context menu, a chosen menu entry) arrives as signals on the thread that
// created the item.
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace tavrel {

// One entry of the exported menu, in the menu's order.
struct StatusMenuEntry {
  QString label;
  bool separator = false;
  bool enabled = true;
  bool visible = true;
  bool operator==(const StatusMenuEntry&) const = default;
};

inline constexpr const char* StatusNotifierWatcherService = "org.kde.StatusNotifierWatcher";
inline constexpr const char* StatusNotifierItemPath = "/StatusNotifierItem";
inline constexpr const char* StatusMenuPath = "/MenuBar";

class StatusNotifierItem : public QObject {
  Q_OBJECT
 public:
  // Connects to the session bus and serves the item under the name
  // "org.kde.StatusNotifierItem-<pid>-<n>". Without a session bus the item is never there and
  // WatcherPresent() stays false.
  StatusNotifierItem(const QString& id, const QString& title, QObject* parent = nullptr);
  ~StatusNotifierItem() override;

  // Whether a StatusNotifierWatcher owns its name on the bus, as last seen.
  bool WatcherPresent() const;
  // The item's bus name; empty without a session bus.
  QString ServiceName() const;

  // What the host reads. Each change is signalled to the host (NewIcon, NewToolTip,
  // ItemsPropertiesUpdated and LayoutUpdated).
  void SetIcon(const QIcon& icon);
  void SetToolTip(const QString& text);
  void SetMenu(const QList<StatusMenuEntry>& entries);

 signals:
  void WatcherChanged(bool present);
  // The host's primary activation (usually the left button) at a point of the screen.
  void Activated(int x, int y);
  // The host asks the item to show its menu itself at a point of the screen.
  void ContextMenuRequested(int x, int y);
  // A menu entry was chosen in the host's menu: its index in the list given to SetMenu.
  void MenuEntryClicked(int index);

 public:
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrel
