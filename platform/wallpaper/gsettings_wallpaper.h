#pragma once
// Wallpaper backends for the desktops that keep their background in GSettings, written through
// GIO: GNOME and its family (GNOME, Unity, Budgie, Pantheon...) in org.gnome.desktop.background,
// Cinnamon in org.cinnamon.desktop.background, MATE in org.mate.background.
#include <string>
#include <vector>

#include "platform/wallpaper/desktop_copy.h"
#include "platform/services.h"

struct _GSettings;  // GIO's GSettings, kept out of this header

namespace tavrel {

// Where a desktop keeps its background picture and its placement.
struct GSettingsBackground {
  const char* Schema;
  const char* PictureKey;  // the picture, as a file:// URI or, with PlainPath, a plain path
  bool PlainPath;
  const char* DarkPictureKey;  // the picture for the dark style, when the schema has it
  // "picture-options": "wallpaper" tiles, "centered", "stretched", and the desktop's own
  // "scaled", "zoom", "spanned"; "none" (where the desktop has it) shows no picture.
  const char* OptionsKey;
  bool HasNoneOption;  // without it, an empty picture shows no picture
};

inline constexpr GSettingsBackground GnomeBackground{
    "org.gnome.desktop.background", "picture-uri", false, "picture-uri-dark", "picture-options", true};
inline constexpr GSettingsBackground CinnamonBackground{
    "org.cinnamon.desktop.background", "picture-uri", false, nullptr, "picture-options", true};
inline constexpr GSettingsBackground MateBackground{
    "org.mate.background", "picture-filename", true, nullptr, "picture-options", false};

class GSettingsWallpaper : public WallpaperBackend {
 public:
  // dataDir: the folder where the backend keeps its own copy of the shown bitmap.
  explicit GSettingsWallpaper(std::string dataDir,
                              const GSettingsBackground& background = GnomeBackground);
  ~GSettingsWallpaper() override;
  GSettingsWallpaper(const GSettingsWallpaper&) = delete;
  GSettingsWallpaper& operator=(const GSettingsWallpaper&) = delete;

  // Whether the desktop's schema is installed in a form the backend can use: with a fixed path,
  // and the picture and options keys as strings. When it is not, the backend refuses every call.
  static bool Available(const GSettingsBackground& background = GnomeBackground);

  // Points the desktop at the picture. A bitmap in the data folder (Tavrel's working bitmaps,
  // which it rewrites and deletes, while the picture must stay on the desktop after exit) is
  // first copied into a file the backend owns there, under a name other than the one shown now,
  // so that the desktop, which reloads a picture only when its name changes, shows the new one.
  // A file elsewhere is shown where it lies, as the desktop itself would (it may be any picture
  // the desktop reads, such as the user's own wallpaper being put back), unless the setting
  // cannot hold its name (a plain path that is not UTF-8): then it is copied too. An empty name
  // shows no picture, leaving the desktop's own colour. False when the schema is missing, the
  // file cannot be read, a bitmap to copy is not a valid bitmap, or the copy or a setting cannot
  // be written; the desktop is not changed then.
  bool Apply(const std::string& bmpFile, WallpaperStyle style) override;
  // The picture the settings name and its placement ("wallpaper" tiled, "stretched" stretched,
  // any other centred); an empty file when they show no picture. Own when the file is one of the
  // backend's copies. Nothing when the picture is not a local file.
  std::optional<DesktopWallpaper> Current() override;
  // The keys Apply changes (the picture, the dark style's picture where the schema has it, the
  // options), each as the user's own value in GVariant text form, or absent when the user's
  // database holds none (the schema's default shows). Backend "gsettings:<schema>".
  std::optional<DesktopSnapshot> ReadSnapshot() override;
  // Sets each value, resets each absent one, all applied as one change; a key that holds its
  // value already is not written. A snapshot of another
  // backend, a key Apply does not change or a value not of its key's type or range is refused
  // before anything is written; so is a locked key.
  bool WriteSnapshot(const DesktopSnapshot& snapshot) override;

  // The two names the backend's copy alternates between.
  static constexpr const auto& CopyNames = DesktopCopies::Names;

 private:
  // The keys of a snapshot, in order.
  std::vector<const char*> SnapshotKeys() const;
  std::string BackendId() const;

  DesktopCopies copies_;
  const GSettingsBackground& background_;
  ::_GSettings* settings_ = nullptr;  // in delay-apply mode
  bool hasDarkPicture_ = false;
};

// Cinnamon's background settings.
class CinnamonWallpaper : public GSettingsWallpaper {
 public:
  explicit CinnamonWallpaper(std::string dataDir)
      : GSettingsWallpaper(std::move(dataDir), CinnamonBackground) {}
  static bool Available() { return GSettingsWallpaper::Available(CinnamonBackground); }
};

// MATE's background settings.
class MateWallpaper : public GSettingsWallpaper {
 public:
  explicit MateWallpaper(std::string dataDir)
      : GSettingsWallpaper(std::move(dataDir), MateBackground) {}
  static bool Available() { return GSettingsWallpaper::Available(MateBackground); }
};

}  // namespace tavrel
