/*
 * Builds a small fixed-size dialog with an icon, a name, a version and one OK button. The
 * constructor lays it out once; each show centres it again and asks for a title bar without
 * buttons. OK and a close request both end in done(1), which hides the dialog without deleting it,
 * so one object can be run again.
 */
#include "app/about_form.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/x11/x11_window.h"

namespace tavrel {

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
  setWindowTitle(QStringLiteral("About Tavrel"));
  // Modal to its owner only, so that the tray stays usable while it is open.
  setWindowModality(Qt::WindowModal);
  setObjectName(QStringLiteral("AboutForm"));

  auto* panel = new QFrame;
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* icon = new QLabel;
  icon->setPixmap(QPixmap(QStringLiteral(":/icons/tavrel.png")));
  auto* name = new QLabel(QStringLiteral(" Tavrel "));
  QFont heavy(QStringLiteral("Serif"));
  heavy.setPointSize(20);
  heavy.setWeight(QFont::Black);
  name->setFont(heavy);
  auto* version = new QLabel(QStringLiteral("1.2"));
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->addWidget(icon);
  panelLayout->addWidget(name, 1);
  panelLayout->addWidget(version, 0, Qt::AlignBottom);

  OkButton = new QPushButton(QStringLiteral("OK"));
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, [this] { done(1); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addWidget(OkButton, 0, Qt::AlignHCenter);
  // The larger value wins on each axis: a hint of 180x130 gives 220x130.
  setFixedSize(sizeHint().expandedTo(QSize(220, 109)));
}

void TAboutForm::closeEvent(QCloseEvent* event) {
  // The window manager's close (the close box, Alt+F4) answers as "OK" does.
  event->accept();
  done(1);
}

void TAboutForm::showEvent(QShowEvent* event) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // On a 1920x1080 screen at the origin, a 220x109 dialog goes to (959,539) - (109,54) =
    // (850,485).
    move(screen->geometry().center() - rect().center());
  }
  // The native window exists by the time of the show event, so windowHandle() has something to
  // return.
  AskForTitleBar(windowHandle(), TitleBar::NoButtons);
  QDialog::showEvent(event);
}

}  // namespace tavrel
