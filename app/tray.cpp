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

#include "app/display.h"
#include "app/error_box.h"
#include "app/main_form.h"
#include "engine/state.h"
#include "platform/x11_window.h"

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
  if (trayIcon_) return;
  trayIcon_ = new QSystemTrayIcon(ApplicationIcon, this);
  trayIcon_->setObjectName(QStringLiteral("TrayIcon"));
  trayIcon_->setToolTip(CutTip(windowTitle()));
  // A tray host that speaks D-Bus (StatusNotifierItem) reports activations only.
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            RunHandler([&] { WMTrayIcon(TrayMessageFor(reason)); });
          });
  qApp->installEventFilter(new TrayReleases(
      trayIcon_, [this](int message) { RunHandler([&] { WMTrayIcon(message); }); }));
  // Shown even when no tray host runs yet: the icon embeds as soon as one appears.
  trayIcon_->show();
  // A Tavrel without a tray could be neither reached nor ended (GNOME without an extension for
  // tray icons, for one): when there is still none a few seconds on, the main window shows, once.
  QTimer::singleShot(NoTrayWaitMs, this, [this] {
    if (trayIcon_ && !QSystemTrayIcon::isSystemTrayAvailable()) PropertiesItemClick();
  });
}

void TMainForm::SetTrayTip(const std::string& text) {
  if (trayIcon_) trayIcon_->setToolTip(CutTip(Display(text)));
}

void TMainForm::SetTrayIcon(const QIcon* icon) {
  if (!trayIcon_) return;
  trayIcon_->setIcon(icon ? *icon : ApplicationIcon);
  // Painted at once: a busy picture is set right before long work that runs no event loop.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (IsTrayIconWindow(window) && window->isVisible()) window->repaint();
  }
  FlushDisplay();
}

void TMainForm::RemoveTrayIcon() {
  if (!trayIcon_) return;
  trayIcon_->hide();
  trayIcon_->deleteLater();
  trayIcon_ = nullptr;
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
    if (LeftClickNextBox->isChecked()) {
      SelectNextPaper();
      InstallPreview();
    } else if (IsPaperInstalled(State.DefaultPaper)) {
      InstallPreview();
      if (!TimerEnabled() && AutoTimerBox->isChecked()) GoButtonClick();
    } else {
      RestoreButtonClick();
    }
  } else if (m == WM_RBUTTONUP) {
    // aboutToShow runs PopupMenuPopup before the menu opens.
    PopupMenu->popup(QCursor::pos());
  }
}

void TMainForm::NextItemClick() {
  // Installs also when nothing new was found: then the preview already shown.
  SelectNextPaper();
  InstallPreview();
}

void TMainForm::PopupMenuPopup() {
  GoItem->setText(TimerEnabled() ? QStringLiteral("Stop Timer") : QStringLiteral("Start Timer"));
}

}  // namespace tavrel
