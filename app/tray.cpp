// The tray icon: its picture, its tip, its mouse notifications and the tray menu.
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "platform/display.h"
#include "app/error_box.h"
#include "app/main_form.h"
#include "app/popup.h"
#include "engine/install.h"
#include "engine/state.h"
#include "platform/tray/status_notifier_item.h"
#include "platform/tray/x11_tray_manager.h"
#include "platform/x11/x11_window.h"

namespace tavrel {

namespace {
constexpr int MaxTipLength = 63;

// Cuts a text after its 63rd character without splitting a character in two.
QString CutTip(const QString& text) {
  QString tip;
  int characters = 0;
  for (int i = 0; i < text.size() && characters < MaxTipLength; ++characters) {
    int width = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    tip += text.mid(i, width);
    i += width;
  }
  return tip;
}

// Qt's icon in an XEmbed tray is a window of its own, created again when a tray host appears.
bool IsTrayIconWindow(QObject* object) {
  return object->isWidgetType() && object->inherits("QSystemTrayIconSys");
}

// Takes the XEmbed icon out of the tray; it goes once the handler that may be using it is done.
void DropXEmbedIcon(QSystemTrayIcon*& icon) {
  if (!icon) return;
  icon->hide();
  icon->deleteLater();
  icon = nullptr;
}

// Qt reports the presses over an XEmbed tray icon, and of a double click only the left button's
// second press. The icon acts on button releases instead, each release of a double click (of
// either button) as a single click, so its presses go nowhere. The window that had the press
// gets the release wherever the pointer is then: only a release over the icon is a click, so a
// press dragged away and let go elsewhere does nothing.
class TrayReleases : public QObject {
 public:
  TrayReleases(QObject* parent, std::function<void(int)> onRelease)
      : QObject(parent), onRelease_(std::move(onRelease)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        return IsTrayIconWindow(watched);
      case QEvent::MouseButtonRelease: {
        if (!IsTrayIconWindow(watched)) return false;
        const auto* release = static_cast<QMouseEvent*>(event);
        if (static_cast<QWidget*>(watched)->rect().contains(release->position().toPoint()))
          onRelease_(TMainForm::TrayMessageFor(release->button()));
        return true;
      }
      default:
        return false;
    }
  }

 private:
  std::function<void(int)> onRelease_;
};
}  // namespace

void TMainForm::AddTrayIcon() {
  if (trayAdded_) return;
  trayAdded_ = true;
  trayPicture_ = &ApplicationIcon;
  // A StatusNotifierItem tray (a watcher on the session bus) shows Tavrel's own item; otherwise
  // Qt's XEmbed icon. Never both: Plasma's XEmbed proxy would show the icon twice.
  statusItem_ = new StatusNotifierItem(QStringLiteral("tavrel"), windowTitle(), this);
  statusItem_->SetIcon(ApplicationIcon);
  statusItem_->SetToolTip(CutTip(Display(TrayTipText())));
  UpdateStatusMenu();
  for (QAction* action : PopupMenu->actions()) {
    connect(action, &QAction::changed, this, &TMainForm::UpdateStatusMenu);
  }
  // The host's buttons are the host's own: its activation is the switching click and it shows
  // the menu itself; "Swap icon clicks" cannot exchange them.
  connect(statusItem_, &StatusNotifierItem::Activated, this,
          [this] { RunHandler([this] { TrayIconSwitch(); }); });
  connect(statusItem_, &StatusNotifierItem::ContextMenuRequested, this, [this](int x, int y) {
    // As from the XEmbed icon: on Wayland without a shown window, the main window instead.
    RunHandler([&] {
      if (!PopUpMenu(PopupMenu, QPoint(x, y))) PropertiesItemClick();
    });
  });
  connect(statusItem_, &StatusNotifierItem::MenuEntryClicked, this, [this](int index) {
    const QList<QAction*> actions = PopupMenu->actions();
    if (index < actions.size() && actions.at(index)->isEnabled()) actions.at(index)->trigger();
  });
  connect(statusItem_, &StatusNotifierItem::WatcherChanged, this, &TMainForm::ChooseTray);
  trayManager_ = new TrayManagerWatch(this);
  ChooseTray();
  // A Tavrel without a tray could be neither reached nor ended (GNOME without an extension for
  // tray icons, for one): when there is still none a few seconds on, the main window shows, once.
  QTimer::singleShot(NoTrayWaitMs, this, &TMainForm::ShowWithoutTray);
}

void TMainForm::ShowWithoutTray() {
  if (!trayAdded_ || TrayAvailable()) return;
  // A modal window still open (the start-up dialog, an error box) has the user's attention; the
  // main window shown now would only sit there blocked, and on Wayland, where a program cannot
  // raise its windows, cover the dialog it waits for. It shows once the dialog is answered.
  if (QApplication::activeModalWidget()) {
    QTimer::singleShot(ModalRecheckMs, this, &TMainForm::ShowWithoutTray);
    return;
  }
  PropertiesItemClick();
}

bool TMainForm::TrayAvailable() const {
  return (statusItem_ && statusItem_->WatcherPresent()) || (trayManager_ && trayManager_->Present());
}

void TMainForm::ChooseTray() {
  if (!trayAdded_) return;
  if (statusItem_->WatcherPresent()) {
    DropXEmbedIcon(trayIcon_);
    return;
  }
  if (trayIcon_) return;
  trayIcon_ = new QSystemTrayIcon(*trayPicture_, this);
  trayIcon_->setObjectName(QStringLiteral("TrayIcon"));
  trayIcon_->setToolTip(CutTip(Display(TrayTipText())));
  // A tray host that speaks D-Bus (StatusNotifierItem) reports activations only.
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            RunHandler([&] { WMTrayIcon(TrayMessageFor(reason)); });
          });
  qApp->installEventFilter(new TrayReleases(
      trayIcon_, [this](int message) { RunHandler([&] { WMTrayIcon(message); }); }));
  // Shown even when no tray host runs yet: the icon embeds as soon as one appears.
  trayIcon_->show();
}

QList<StatusMenuEntry> TMainForm::StatusMenuEntries() const {
  QList<StatusMenuEntry> entries;
  for (QAction* action : PopupMenu->actions()) {
    entries << StatusMenuEntry{action->isSeparator() ? QString() : action->text(),
                               action->isSeparator(), action->isEnabled(), action->isVisible()};
  }
  return entries;
}

void TMainForm::UpdateStatusMenu() {
  if (statusItem_) statusItem_->SetMenu(StatusMenuEntries());
}

void TMainForm::SetTrayTip(const std::string& text) {
  trayTip_ = text;
  if (statusItem_) statusItem_->SetToolTip(CutTip(Display(text)));
  if (trayIcon_) trayIcon_->setToolTip(CutTip(Display(text)));
}

std::string TMainForm::TrayTipText() const {
  return trayTip_ ? *trayTip_ : windowTitle().toStdString();
}

void TMainForm::SetTrayIcon(const QIcon* icon) {
  if (!trayAdded_) return;
  trayPicture_ = icon ? icon : &ApplicationIcon;
  // The item's own thread answers the host's read of the new picture even while the work that
  // follows keeps this thread busy.
  statusItem_->SetIcon(*trayPicture_);
  if (!trayIcon_) return;
  trayIcon_->setIcon(*trayPicture_);
  // Painted at once: a busy picture is set right before long work that runs no event loop.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (IsTrayIconWindow(window) && window->isVisible()) window->repaint();
  }
  FlushDisplay();
}

void TMainForm::RemoveTrayIcon() {
  if (!trayAdded_) return;
  trayAdded_ = false;
  DropXEmbedIcon(trayIcon_);
  delete statusItem_;
  statusItem_ = nullptr;
  delete trayManager_;
  trayManager_ = nullptr;
}

int TMainForm::TrayMessageFor(Qt::MouseButton released) {
  switch (released) {
    case Qt::LeftButton: return WM_LBUTTONUP;
    case Qt::RightButton: return WM_RBUTTONUP;
    case Qt::MiddleButton: return WM_MBUTTONUP;
    default: return 0;
  }
}

int TMainForm::TrayMessageFor(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
    // Qt reports the second press of a double click as the double click itself, so it stands
    // for the second release.
    case QSystemTrayIcon::DoubleClick:
      return WM_LBUTTONUP;
    case QSystemTrayIcon::Context:
      return WM_RBUTTONUP;
    case QSystemTrayIcon::MiddleClick:
      return WM_MBUTTONUP;
    default:
      return 0;
  }
}

void TMainForm::WMTrayIcon(int lParam) {
  int m = lParam;
  if (SwapClicksBox->isChecked()) {
    if (m == WM_LBUTTONUP) {
      m = WM_RBUTTONUP;
    } else if (m == WM_RBUTTONUP) {
      m = WM_LBUTTONUP;
    }
  }
  if (m == WM_LBUTTONUP) {
    TrayIconSwitch();
  } else if (m == WM_RBUTTONUP) {
    // aboutToShow runs PopupMenuPopup before the menu opens. With no window of Tavrel shown, a
    // Wayland compositor has nothing to open the menu beside: the main window offers the same.
    if (!PopUpMenu(PopupMenu, QCursor::pos())) PropertiesItemClick();
  }
}

void TMainForm::TrayIconSwitch() {
  if (LeftClickNextBox->isChecked()) {
    SelectNextPaper(true);
    InstallPreview();
  } else if (IsPaperInstalled(State.DefaultPaper)) {
    InstallPreview();
    if (!TimerEnabled() && AutoTimerBox->isChecked()) GoButtonClick();
  } else {
    RestoreButtonClick();
  }
}

void TMainForm::NextItemClick() {
  // Installs also when nothing new was found: then the preview already shown.
  SelectNextPaper(true);
  InstallPreview();
}

void TMainForm::PopupMenuPopup() {
  GoItem->setText(TimerEnabled() ? QStringLiteral("Stop Timer") : QStringLiteral("Start Timer"));
}

}  // namespace tavrel
