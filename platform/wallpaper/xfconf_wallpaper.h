#pragma once
// Wallpaper backend for XFCE: xfdesktop's settings in the xfconf channel "xfce4-desktop", written
// over the session bus (org.xfce.Xfconf). xfdesktop keeps one picture per monitor and workspace,
// /backdrop/screen<n>/monitor<name>/workspace<n>/last-image with its "image-style" beside it.
#include <string>

#include "platform/wallpaper/desktop_copy.h"
#include "platform/services.h"

namespace tavrel {

class XfconfWallpaper : public WallpaperBackend {
 public:
  explicit XfconfWallpaper(std::string dataDir);

  // Every monitor's and workspace's picture and style there is, and those of the connected
  // monitors (Qt's screens) on every workspace, created when missing. A bitmap of the data
  // folder is shown as an alternating copy, and so is a file whose name is not UTF-8 (xfconf holds
  // text). An empty name sets every style to none (the desktop's colour). False when xfconf cannot
  // be reached or refuses a value, or when no monitor is known. Only values that differ are
  // written, and while xfdesktop runs each change it shows is waited for until it has drawn it
  // (some tens of milliseconds; at most a few seconds).
  bool Apply(const std::string& bmpFile, WallpaperStyle style) override;
  // The picture of the primary monitor's first workspace (else of the first key there is).
  // Nothing when xfconf cannot be reached or holds no picture key.
  std::optional<DesktopWallpaper> Current() override;
  // Every last-image and image-style that Apply sets (every monitor's and workspace's there is,
  // and those of every connected monitor on every workspace), each as "<type>:<value>" or absent.
  // Nothing when xfconf cannot be reached or a value has a type Tavrel cannot write back.
  std::optional<DesktopSnapshot> ReadSnapshot() override;
  // Sets the values that differ, with their types, and removes the absent ones that exist, each
  // shown change waited for as in Apply. A snapshot of another backend, or with a key Apply does
  // not set or a value that cannot be read, is refused before anything is written.
  bool WriteSnapshot(const DesktopSnapshot& snapshot) override;

  static constexpr const char* SnapshotBackend = "xfconf";

  // xfdesktop's image styles: centred 1, tiled 2, stretched 3.
  static int ImageStyleFor(WallpaperStyle style);

 private:
  DesktopCopies copies_;
};

}  // namespace tavrel
