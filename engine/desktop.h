#pragma once
// The desktop wallpaper module: the desktop settings store ("Desktop.ini" in the config folder,
// the desktop key) and handing a bitmap to the desktop. Every user opens the key, reads and
// writes, and closes it again within one operation. With the key not open, every read gives ""
// and every write throws TavrelError("Failed to set data for '<name>'").
#include <string>

namespace tavrel {

// Opens the key at Os().ConfigDir() + "/Desktop.ini", creating it from the desktop's current
// wallpaper when it does not exist yet. Returns whether it is open.
bool OpenDesktopKey();
void CloseDesktopKey();

// At start-up, before the key is first read: the store follows the desktop, as the desktop's own
// key does on Windows. A missing store is created from the desktop's wallpaper and mode. An
// existing one takes the desktop's wallpaper and mode when the desktop shows a picture that is
// not one of Tavrel's own files, not the one Tavrel handed over last, and differs from the
// store's: the user has changed it outside Tavrel. Never throws; a store that cannot be written
// keeps its values.
void FollowDesktopWallpaper();

// Keeps the key open for one operation and closes it on every way out, also when a write throws.
class DesktopKeyScope {
 public:
  DesktopKeyScope() { OpenDesktopKey(); }
  ~DesktopKeyScope() { CloseDesktopKey(); }
  DesktopKeyScope(const DesktopKeyScope&) = delete;
  DesktopKeyScope& operator=(const DesktopKeyScope&) = delete;
};

// "Wallpaper"; absent gives "".
void GetWallpaperValue(std::string& Value);
// Whether "TileWallpaper" is exactly "1".
bool GetTileWallpaper();
// "WallpaperStyle"; absent gives "".
std::string GetWallpaperStyleValue();
// "TileWallpaper" as held; absent gives "".
std::string GetTileWallpaperValue();

// Writes "Wallpaper", always.
void SetWallpaperValue(const std::string& Value);
// Writes "TileWallpaper" "1"/"0", only when the value held differs.
void SetTileWallpaper(bool Tile);
// Writes "WallpaperStyle" "2"/"0", only when the value held differs.
void SetWallpaperStyle(bool Stretch);
// Puts "TileWallpaper" and "WallpaperStyle" back to values read before, where they differ now.
void PutPlacementValues(const std::string& Tile, const std::string& Style);

// Shows the bitmap as the wallpaper, placed as the store says now: "TileWallpaper" "1" tiles,
// otherwise a "WallpaperStyle" other than empty or "0" stretches, otherwise it is centred. An
// empty name clears the wallpaper. The cursor is the hourglass meanwhile. Returns whether the
// desktop took it; what it took is remembered for FollowDesktopWallpaper.
bool SetDeskWallpaper(const std::string& FileName);

}  // namespace tavrel
