#pragma once
// Wallpaper backend for sway and other wlroots compositors: the wallpaper is a swaybg process
// drawing on the Wayland display. Each change starts a new swaybg; the ones that drew before are
// ended only once it is up, so the screen never shows the bare compositor in between. The last
// one keeps the wallpaper after Tavrel exits.
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/desktop_copy.h"
#include "platform/services.h"

namespace tavrel {

class SwaybgWallpaper : public WallpaperBackend {
 public:
  explicit SwaybgWallpaper(std::string dataDir);

  // Starts `swaybg -i FILE -m tile|center|stretch` (with the colour of the swaybg it replaces,
  // when that had one) and, once it draws, ends every other swaybg on this display. A bitmap of
  // the data folder is shown as an alternating copy, which stays while swaybg may read it again.
  // An empty name leaves the desktop's colour alone: a swaybg of that colour, or no swaybg at all
  // when none had one. False when swaybg cannot be started or ends before it draws; the
  // wallpaper shown before then stays.
  bool Apply(const std::string& bmpFile, WallpaperStyle style) override;
  // What the oldest swaybg on this display draws (it lies above the newer ones); no picture when
  // none runs.
  std::optional<DesktopWallpaper> Current() override;

  static const char* ModeFor(WallpaperStyle style);

  // A swaybg process drawing on this Wayland display.
  struct Instance {
    pid_t Pid = 0;
    unsigned long long Start = 0;  // start time, in clock ticks after boot
    std::vector<std::string> Arguments;  // without the program name
    std::string Folder;                  // its working folder, for relative picture names
  };
  // Those of the Wayland display named by $WAYLAND_DISPLAY (and $XDG_RUNTIME_DIR), oldest first.
  // Processes of other users, whose environment cannot be read, are not among them.
  static std::vector<Instance> Running();

 private:
  DesktopWallpaper Shown(const std::vector<Instance>& instances) const;
  DesktopCopies copies_;
};

}  // namespace tavrel
