#pragma once
#include <QImage>
#include <QWidget>

namespace tavrel {

// The thumbnail: a 152 x 114 canvas that keeps its last drawing. Before anything is drawn it is
// transparent, so the frame's background colour shows.
class TThumbnail : public QWidget {
  Q_OBJECT
 public:
  static constexpr int TW = 152;
  static constexpr int TH = 114;

  explicit TThumbnail(QWidget* parent = nullptr);
  QImage& Canvas() { return canvas_; }

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage canvas_;
};

// The frame around the thumbnail: a one-pixel grey outline around the desktop background colour.
class TThumbFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TThumbFrame(QWidget* parent = nullptr);
  QColor Brush() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavrel
