#pragma once
// Previewing a picture in the thumbnail. A preview takes the settings it reads, the screen and
// the thumbnail as values and returns what it did; the window shows it. It needs no widgets.
#include <QColor>
#include <QImage>
#include <QRect>

#include <string>
#include <vector>

#include "engine/paper.h"
#include "engine/placement/check_state.h"
#include "platform/services.h"

namespace tavrel {

// What a preview reads, as the settings and the thumbnail are when it starts.
struct PreviewInput {
  int Margin = 50;
  int StretchAllow = 10;
  CheckState SmartStretch = CheckState::Checked;
  bool ViewAsPaper = true;
  // "All Picture Types": pictures of every kind that KindOfPicture names, not only ".bmp" and
  // ".jpg".
  bool AllPictureTypes = false;
  // The picture is installed right after the preview: the desktop may draw it meanwhile.
  bool InstallNext = false;
  ScreenSize Screen;
  QImage Canvas;  // the thumbnail's last drawing, 152 x 114
  QColor Brush;   // the thumbnail's background
};

// What a preview did, as far as it got.
struct PreviewResult {
  enum class Step {
    None,      // nothing to show: the picture could not be loaded
    Labelled,  // the labels and the placement show the picture, the thumbnail stays
    Drawn,     // the preview is done: also the thumbnail, and the picture is PreviewPaper
  };
  Step Reached = Step::None;
  TPaper Paper;  // PreviewPaper afterwards: the new one when Drawn, else the one before
  // From Labelled on.
  std::string PreviewLabel;
  std::string DimensionsLabel;
  TPaper Placement;  // whose Tile and Stretch the radio buttons show
  // With Drawn: the thumbnail's new picture.
  QImage Canvas;
};

// Rounds a / b to the nearest whole number, an exact half to the even neighbour (b > 0).
long long RoundHalfEven(long long a, long long b);

// Where the thumbnail draws a W x H bitmap: the rectangles it is drawn into, in order, and
// whether the whole thumbnail is filled with the background first. Throws TavrelError when the
// bitmap cannot be drawn (a tile or picture that scales to nothing).
struct ThumbnailLayout {
  bool Fill = false;
  std::vector<QRect> Cells;
};
ThumbnailLayout LayOutThumbnail(int W, int H, int SW, int SH, bool ViewAsPaper, bool Tile,
                                bool Stretch);

// Draws the paper into Canvas (the 152 x 114 thumbnail) as the desktop would show it on the
// screen, or as a plain fitted picture without ViewAsPaper. Without a bitmap it loads Paper.BMP;
// load errors pass on. UpsideDown: B holds the picture's rows bottom row first, as a bitmap file
// does.
void DrawThumbnail(QImage& Canvas, QColor Brush, ScreenSize Screen, bool ViewAsPaper,
                   const TPaper& Paper, const QImage* B = nullptr, bool UpsideDown = false);

// Previews FileName: loads it, decides its placement, labels and draws it, and makes it the
// PreviewPaper. A failure changes no state and is not reported.
PreviewResult PreviewFile(const PreviewInput& Input, const std::string& FileName);

}  // namespace tavrel
