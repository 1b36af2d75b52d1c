/*
 * Picks a shown window for a menu to hang off and ties the two together before the menu opens,
 * refusing when an owner is needed but none exists.
 */
#include "app/popup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>
#include <QWindow>

namespace tavrel {

// The prefix test also matches longer plugin names such as "wayland-egl".
bool PopupsNeedOwner() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

QWindow* PopupOwner() {
  auto shown = [](QWidget* widget) -> QWindow* {
    if (!widget || !widget->isVisible() || !widget->isWindow()) return nullptr;
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip) return nullptr;
    // A null handle counts as no match, so the search goes on to the next candidate.
    return widget->windowHandle();
  };
  if (QWindow* window = shown(QApplication::activeModalWidget())) return window;
  if (QWindow* window = shown(QApplication::activeWindow())) return window;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (QWindow* window = shown(widget)) return window;
  return nullptr;
}

bool PopUpMenu(QMenu* menu, const QPoint& at, bool needOwner) {
  if (needOwner) {
    QWindow* owner = PopupOwner();
    if (!owner) return false;
    // Before its first show a menu has no native window and windowHandle() is null; winId() forces
    // its creation.
    menu->winId();  // the menu's window, to hang off the owner before it shows
    menu->windowHandle()->setTransientParent(owner);
  }
  // Returns at once, so true means opened, not that an entry was chosen.
  menu->popup(at);
  return true;
}

}  // namespace tavrel
