#pragma once
// The embedded default wallpaper backend: the X11 root window, published the way X wallpaper
// setters do so that the picture stays after Tavrel exits and desktop programs that read the root
// pixmap (terminals with pseudo-transparency, compositors) find it.
#include <QImage>
#include <QRect>

#include <string>
#include <vector>

#include "picture/bmp_file.h"
#include "platform/services.h"

namespace tavrel {

// The screen-sized image the root window shows for a picture: tiled from the top-left corner,
// centred on BackgroundColour (a picture larger than the screen is clipped), or stretched to the
// screen without smoothing. A null picture gives the plain background colour.
QImage ComposeRootImage(const QImage& picture, WallpaperStyle style, int width, int height);
// The same from a part of the picture that holds at least what PartShown names (for stretching,
// the whole picture).
QImage ComposeRootImage(const PicturePart& picture, WallpaperStyle style, int width, int height);

// The whole root window of width x height with several monitors: each monitor shows the picture
// as ComposeRootImage does for a screen of its size, the background colour lies between them. A
// tiled picture of exactly the root's size (a captured root pixmap) covers the root as it is.
// Without monitors the root is one screen.
QImage ComposeMonitors(const PicturePart& picture, WallpaperStyle style, int width, int height,
                       const std::vector<QRect>& monitors);

// The part of a picture that ComposeRootImage shows on a root window of width x height, and
// ComposeMonitors on monitors within it.
QRect PartShown(QSize picture, WallpaperStyle style, int width, int height);

class X11RootWallpaper : public WallpaperBackend {
 public:
  // dataDir: where a root pixmap published by another program is saved when Current() meets it.
  explicit X11RootWallpaper(std::string dataDir);

  // Works on the display named by $DISPLAY, through a connection of its own for each change.
  // Reads BMP, JPEG and PNG files. Marks the published pixmap as Tavrel's (OwnProperty). No file
  // shows the desktop's own colour when Current() has met it, BackgroundColour otherwise.
  bool Apply(const std::string& bmpFile, WallpaperStyle style) override;
  // The screen drawn ahead where Apply would draw a file's rows straight onto one screen; shown
  // once the rows the screen shows are in, when the root shows a live pixmap to go back to.
  std::unique_ptr<WallpaperDraft> Draft(int Width, int Height, bool Stretch) override;
  bool ApplyDrafted(const std::string& bmpFile, WallpaperStyle style,
                    std::unique_ptr<WallpaperDraft> draft) override;
  // The root window cannot name a file, so what it shows is judged by its published pixmap:
  // Tavrel's own is Own; one that another program published is saved as a bitmap under the data
  // folder (CaptureName, the lowest number not taken; a capture with the same bytes is used again)
  // and reported tiled, as it shows pixel for pixel. None (or a stale one) tells nothing; a root
  // of one plain colour wherever no window covers it then tells the desktop's own colour, which
  // is remembered in the data folder for the cleared wallpaper to show.
  std::optional<DesktopWallpaper> Current() override;

  // The root-window property naming the pixmap Tavrel published last.
  static constexpr const char* OwnProperty = "_TAVREL_PMAP_ID";
  // The saved copies of other programs' root pictures: the user's wallpaper, kept for good, in a
  // folder of their own under the data folder. CaptureName is relative to the data folder.
  static constexpr const char* CaptureFolder = "Wallpapers";
  static std::string CaptureName(int number);

 private:
  std::string DesktopColourPath() const;
  std::optional<QRgb> DesktopColour() const;
  void RememberDesktopColour(std::optional<QRgb> colour) const;

  std::string dataDir_;
};

}  // namespace tavrel
