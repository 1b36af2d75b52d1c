#pragma once
// Wallpaper backend for GNOME-family desktops (GNOME, Unity, Budgie, Pantheon...): the desktop's
// own settings, org.gnome.desktop.background, written through GIO's GSettings.
#include <string>

#include "platform/services.h"

struct _GSettings;  // GIO's GSettings, kept out of this header

namespace tavrel {

class GSettingsWallpaper : public WallpaperBackend {
 public:
  // dataDir: the folder where the backend keeps its own copy of the shown bitmap.
  explicit GSettingsWallpaper(std::string dataDir);
  ~GSettingsWallpaper() override;
  GSettingsWallpaper(const GSettingsWallpaper&) = delete;
  GSettingsWallpaper& operator=(const GSettingsWallpaper&) = delete;

  // Whether the schema org.gnome.desktop.background is installed in a form the backend can use:
  // with a fixed path, and "picture-uri" and "picture-options" as strings. When it is not, the
  // backend refuses every call.
  static bool Available();

  // Points the desktop at the picture. A bitmap in the data folder (Tavrel's working bitmaps,
  // which it rewrites and deletes, while the picture must stay on the desktop after exit) is
  // first copied into a file the backend owns there; a file elsewhere is shown where it lies, as
  // the desktop itself would (it may be any picture the desktop reads, such as the user's own
  // wallpaper being put back). An empty name sets the picture options to "none", leaving the
  // desktop's own colour. False when the schema is missing, the file cannot be read, a bitmap to
  // copy is not a valid bitmap, or the copy or a setting cannot be written; the desktop is not
  // changed then.
  bool Apply(const std::string& bmpFile, WallpaperStyle style) override;
  // The file of "picture-uri" and the placement "picture-options" gives ("wallpaper" tiled,
  // "stretched" stretched, any other centred); an empty file when the options are "none". Own
  // when the file is one of the backend's copies. Nothing when the URI is not a local file.
  std::optional<DesktopWallpaper> Current() override;

  // The two names the backend's copy alternates between, so that the URI changes with every
  // picture (the desktop reloads a picture only when its URI changes).
  static constexpr const char* CopyNames[2] = {"Wallpaper-1.bmp", "Wallpaper-2.bmp"};

 private:
  std::string dataDir_;
  ::_GSettings* settings_ = nullptr;  // in delay-apply mode
  bool hasDarkUri_ = false;
};

}  // namespace tavrel
