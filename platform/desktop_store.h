#pragma once
// The desktop settings store: the file "Desktop.ini", section "Desktop", with the string values
// "Wallpaper", "TileWallpaper" and "WallpaperStyle". It stands where the desktop's registry key
// stands on Windows, a key that always exists: a missing file is created on opening.
//
// The file is read once, on opening. Values set are held in memory until Commit writes them all
// with one atomic rewrite, in the order they were set.
#include <optional>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/services.h"

namespace tavrel {

class DesktopStore {
 public:
  explicit DesktopStore(std::string path);

  // Makes the store usable. A missing file is created, seeded with the desktop's wallpaper
  // ("Wallpaper" = seed->File, or empty without a seed) and mode ("TileWallpaper" "1" when
  // tiled, else "0"; "WallpaperStyle" "2" when stretched, else "0"). Returns false when the file
  // can neither be read nor created: then every read gives nullopt and every write throws.
  bool Open(const std::optional<DesktopWallpaper>& seed);
  bool IsOpen() const { return open_; }

  // The value, nullopt when it is absent (or the store is not open); a value set and not yet
  // committed reads as set.
  std::optional<std::string> Read(const std::string& name) const;
  // Sets the value in memory, for Commit to write. A store that is not open, or a value that the
  // file cannot hold, throws TavrelError("Failed to set data for '<name>'") at once, after the
  // values set before it have been committed.
  void Set(const std::string& name, const std::string& value);
  // Writes the values set since opening or the last Commit with one atomic rewrite. When not all
  // of them can be kept, those before the first that cannot stay written, the store holds what
  // the file holds, and it throws TavrelError("Failed to set data for '<name>'") for that one.
  void Commit();
  // Set and Commit of one value.
  void Write(const std::string& name, const std::string& value);

  // Whether the file is still as this store last read or wrote it.
  bool Unchanged() const { return open_ && file_.Unchanged(); }

  const std::string& Path() const { return path_; }

 private:
  [[noreturn]] static void Fail(const std::string& name);

  std::string path_;
  ProfileFile file_;
  std::vector<std::string> set_;  // the names set since the last commit, in order
  bool open_ = false;
};

}  // namespace tavrel
