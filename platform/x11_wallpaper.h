#pragma once
// The embedded default wallpaper backend: the X11 root window, published the way X wallpaper
// setters do so that the picture stays after Tavrel exits and desktop programs that read the root
// pixmap (terminals with pseudo-transparency, compositors) find it.
#include <QImage>

#include "platform/services.h"

namespace tavrel {

// The screen-sized image the root window shows for a picture: tiled from the top-left corner,
// centred on BackgroundColour (a picture larger than the screen is clipped), or stretched to the
// screen without smoothing. A null picture gives the plain background colour.
QImage ComposeRootImage(const QImage& picture, WallpaperStyle style, int width, int height);

// The size of the X server's default screen ($DISPLAY); nothing without a display.
std::optional<ScreenSize> X11DefaultScreenSize();

class X11RootWallpaper : public WallpaperBackend {
 public:
  // Works on the display named by $DISPLAY, through a connection of its own for each change.
  bool Apply(const std::string& bmpFile, WallpaperStyle style) override;
  // The root window cannot tell which file it shows.
  std::optional<DesktopWallpaper> Current() override { return std::nullopt; }
};

}  // namespace tavrel
