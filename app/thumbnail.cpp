/*
 * Shows an image that other code draws into, and reports clicks on it. Painting only copies the
 * canvas, so whoever changes it through Canvas must call update afterwards.
 */
#include "app/thumbnail.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/services.h"

namespace tavrel {

TThumbnail::TThumbnail(QWidget* parent)
    : QWidget(parent), canvas_(TW, TH, QImage::Format_ARGB32_Premultiplied) {
  canvas_.fill(Qt::transparent);
  setFixedSize(TW, TH);
  setCursor(Qt::PointingHandCursor);
}

void TThumbnail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, canvas_);
}

void TThumbnail::mouseReleaseEvent(QMouseEvent* event) {
  // The widget pressed also gets a release made outside it, which does not count as a click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit Clicked();
  }
  QWidget::mouseReleaseEvent(event);
}

TThumbFrame::TThumbFrame(QWidget* parent) : QWidget(parent) {
  // One pixel more on each side, 154 x 116, leaves room for the outline.
  setFixedSize(TThumbnail::TW + 2, TThumbnail::TH + 2);
}

QColor TThumbFrame::Brush() const { return QColor::fromRgb(BackgroundColour); }

void TThumbFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Brush());
  painter.setPen(Qt::gray);
  // A one-pixel pen draws one pixel beyond the rectangle's width and height; without the -1 the
  // right and bottom lines would fall outside.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace tavrel
