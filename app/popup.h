#pragma once
// Opening a menu as a popup on every platform Qt runs Tavrel on.
#include <QPoint>

class QMenu;
class QWindow;

namespace tavrel {

// Whether a popup must hang off a shown window of the program's own: on Wayland the compositor
// places a popup beside its parent's surface, and a menu without a parent becomes a window of its
// own (tiled, or full screen, on sway). On X11 any point of the screen will do.
bool PopupsNeedOwner();

// The shown window of Tavrel a popup opens beside: the modal window when one is open, else the
// active window, else any shown window (not a popup or a tip). nullptr when none is shown.
QWindow* PopupOwner();

// Opens the menu at a point as a popup, hung off PopupOwner() where popups need an owner. Returns
// false, opening nothing, when they need one and no window of Tavrel is shown.
bool PopUpMenu(QMenu* menu, const QPoint& at, bool needOwner = PopupsNeedOwner());

}  // namespace tavrel
