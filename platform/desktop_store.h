#pragma once
// The desktop settings store: the file "Desktop.ini", section "Desktop", with the string values
// "Wallpaper", "TileWallpaper" and "WallpaperStyle". It stands where the desktop's registry key
// stands on Windows, a key that always exists: a missing file is created on opening.
#include <optional>
#include <string>

#include "platform/services.h"

namespace tavrel {

class DesktopStore {
 public:
  explicit DesktopStore(std::string path);

  // Makes the store usable. A missing file is created, seeded with the desktop's wallpaper
  // ("Wallpaper" = seed->File, or empty without a seed) and mode ("TileWallpaper" "1" when
  // tiled, else "0"; "WallpaperStyle" "2" when stretched, else "0"). Returns false when the file can neither be read nor created: then
  // every read gives nullopt and every write throws.
  bool Open(const std::optional<DesktopWallpaper>& seed);
  bool IsOpen() const { return open_; }

  // The value, nullopt when it is absent (or the store is not open).
  std::optional<std::string> Read(const std::string& name) const;
  // Stores the value, replacing the file atomically. Throws
  // TavrelError("Failed to set data for '<name>'") when it cannot.
  void Write(const std::string& name, const std::string& value);

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool open_ = false;
};

}  // namespace tavrel
