/*
 * Asks one modal question with three buttons and turns each way of leaving it into a result code
 * for the caller of exec. The constructor builds and sizes the window and ties Restore and Keep to
 * done with their own codes, while Cancel goes through reject. Placing it on the screen waits
 * until it is shown.
 */
#include "app/restore_form.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/x11/x11_window.h"

namespace tavrel {

TRestoreForm::TRestoreForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setWindowTitle(QStringLiteral("Default Settings Changed"));
  setObjectName(QStringLiteral("RestoreForm"));

  auto* text = new QLabel(QStringLiteral(
      "The default wallpaper tiling or stretching settings have changed since Tavrel was last "
      "opened. If this change is due to Tavrel not terminating properly, you may choose to keep "
      "the changes or restore the default settings. "));
  text->setWordWrap(true);

  RestoreButton = new QPushButton(QStringLiteral("Restore Default"));
  KeepButton = new QPushButton(QStringLiteral("Keep Changes"));
  CancelButton = new QPushButton(QStringLiteral("Cancel"));
  RestoreButton->setDefault(true);
  connect(RestoreButton, &QPushButton::clicked, this, [this] { done(ResultRestore); });
  connect(KeepButton, &QPushButton::clicked, this, [this] { done(ResultKeep); });
  connect(CancelButton, &QPushButton::clicked, this, &TRestoreForm::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(RestoreButton);
  buttons->addWidget(KeepButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(buttons);
  setFixedWidth(360);
  // The text wraps, so its height depends on the width: the layout is asked for the height at the
  // same 360 pixels, once it holds the text and buttons.
  setFixedHeight(layout->heightForWidth(360));
}

// QDialog's own reject would end with 0, which is none of the three results.
void TRestoreForm::reject() { done(ResultCancel); }

void TRestoreForm::showEvent(QShowEvent* event) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // On a screen 1920 wide starting at 0 the centres are 959 and 179, so the left edge lands at
    // 780.
    move(screen->geometry().center() - rect().center());
  }
  AskForTitleBar(windowHandle(), TitleBar::CloseBoxOnly);
  QDialog::showEvent(event);
}

}  // namespace tavrel
