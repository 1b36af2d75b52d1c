#pragma once
// Previewing a picture in the thumbnail, and installing and restoring wallpapers. The window
// gives these operations its controls through PreviewPage; they need no widgets themselves.
#include <QColor>
#include <QImage>
#include <QRect>

#include <optional>
#include <string>
#include <vector>

#include "engine/paper.h"
#include "engine/placement/check_state.h"

namespace tavrel {

enum class TrayPicture { Application, Preview, System };

// What previewing and installing read and change on the main window.
class PreviewPage {
 public:
  virtual ~PreviewPage() = default;

  // Settings read at the moment of use.
  virtual int MarginValue() const = 0;
  virtual int StretchAllowValue() const = 0;
  virtual CheckState SmartStretch() const = 0;
  virtual bool ViewAsPaper() const = 0;
  // "All Picture Types": pictures of every kind that KindOfPicture names, not only ".bmp" and
  // ".jpg".
  virtual bool AllPictureTypes() const { return false; }

  // Preview page.
  virtual void SetPreviewLabel(const std::string& text) = 0;
  virtual void SetDimensionsLabel(const std::string& text) = 0;
  virtual std::string DimensionsText() const = 0;
  virtual void ShowPlacement(const TPaper& paper) = 0;
  virtual QImage& ThumbnailCanvas() = 0;  // 152 x 114, keeps its last drawing
  virtual QColor ThumbnailBrush() const = 0;
  virtual void ThumbnailChanged() = 0;  // repaint
  virtual void SetInstalledLabel(const std::string& text) = 0;
  virtual std::string InstalledLabelText() const = 0;  // as last set

  // Tray icon, settings file and timer.
  virtual void SetTrayPicture(TrayPicture picture) = 0;
  virtual void SetTrayTip(const std::string& text) = 0;
  virtual std::string TrayTipText() const = 0;  // as last set
  virtual void SaveSettings() = 0;
  virtual bool TimerEnabled() const = 0;
  virtual void GoButtonClick() = 0;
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

// Draws the paper into the thumbnail as the desktop would show it (or as a plain fitted picture
// without "Preview as Wallpaper"). Without a bitmap it loads Paper.BMP; load errors pass on.
// UpsideDown: B holds the picture's rows bottom row first, as a bitmap file does.
void DrawThumbnail(PreviewPage& page, const TPaper& Paper, const QImage* B = nullptr,
                   bool UpsideDown = false);

// Previews FileName: loads it, decides its placement, labels and draws it, and makes it the
// PreviewPaper. A failure changes nothing and is not reported; Paper then is PreviewPaper.
void PreviewFile(PreviewPage& page, const std::string& FileName, TPaper& Paper);

// Makes the paper the desktop wallpaper; BmpFile is the file handed to the desktop.
void InstallPaper(PreviewPage& page, TPaper& Paper, std::string& BmpFile);
// Chooses the bitmap to hand over: a stretched screen-size copy in Target, a converted picture
// moved into Target, or the picture itself.
void PrepareBmp(TPaper& Paper, const std::string& Target, std::string& BmpFile);
// Installs PreviewPaper with busy feedback.
void InstallPreview(PreviewPage& page);
// Installs the paper and makes it the user's own wallpaper for good.
void InstallAsDefault(PreviewPage& page, TPaper& Paper);
// Gives the user's own wallpaper (DefaultPaper) back: the desktop's own state comes back whole
// from the desktop snapshot while DefaultPaper is still the paper it was taken with; otherwise,
// or when the desktop refuses the snapshot, DefaultPaper is installed as any other paper.
void GiveBackDefault(PreviewPage& page, std::string& BmpFile);
// Gives the user's own wallpaper back and stops the timer.
void RestoreDefault(PreviewPage& page);
// Whether the paper is the one installed now, with the tiling the desktop has now.
bool IsPaperInstalled(const TPaper& Paper);
// Deletes the working bitmaps, and "Tavrel.bmp" unless the desktop names it.
void DeleteTempFiles();

}  // namespace tavrel
