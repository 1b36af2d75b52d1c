#pragma once
// The desktop wallpaper module: the desktop settings store ("Desktop.ini" in the config folder,
// the desktop key) and handing a bitmap to the desktop. Every user opens the key, reads and
// writes, and closes it again within one operation. With the key not open, every read gives ""
// and every write throws TavrelError("Failed to set data for '<name>'").
//
// The store is read once when the key opens; the writes are held in memory and written together,
// with one atomic rewrite, when it closes.
#include <exception>
#include <memory>
#include <string>

#include "platform/services.h"

namespace tavrel {

// Opens the key at Os().ConfigDir() + "/Desktop.ini", creating it from the desktop's current
// wallpaper when it does not exist yet. Returns whether it is open.
bool OpenDesktopKey();
// Writes the values written since OpenDesktopKey, in their order, and closes the key. When not
// all can be kept, those before the first that cannot stay written and it throws
// TavrelError("Failed to set data for '<name>'") for that one; the key is closed all the same.
void CloseDesktopKey();

// At start-up, before the key is first read: the store follows the desktop, as the desktop's own
// key does on Windows. A missing store is created from the desktop's wallpaper and mode. An
// existing one takes the desktop's wallpaper and mode when the desktop shows a picture that is
// not one of Tavrel's own files, not the one Tavrel handed over last, and differs from the
// store's: the user has changed it outside Tavrel. Never throws; a store that cannot be written
// keeps its values.
//
// It also compares the desktop's whole own state (WallpaperBackend::ReadSnapshot) with the
// snapshot of the user's state in "Desktop.snapshot" of the data folder and with the state Tavrel
// left after its last change. Unless the desktop shows one of Tavrel's pictures, a state that is
// neither is the user's new choice (a change from zoom to scaled counts, though the store sees
// centred both times), and so is any state when there is no snapshot yet or the snapshot is of
// another backend (another desktop). SettleDesktopSnapshot decides what becomes of it.
void FollowDesktopWallpaper();
// After the start-up check: with takeNew the user's new state met by FollowDesktopWallpaper
// becomes the snapshot, together with the store's "Wallpaper" of that moment; without it the
// previous snapshot stays ("Cancel", or "Restore Default", which has written it back). Best
// effort: a snapshot that cannot be saved is taken at a later start.
void SettleDesktopSnapshot(bool takeNew);
// Gives the user's own state back whole: writes the snapshot back through its own backend (the
// one in use must read a snapshot of the same backend), absent values removed, when defaultBmp
// (the default paper's bitmap) is still the store's "Wallpaper" the snapshot was taken with. Returns whether the desktop took it; false tells the caller to
// show the default paper as any other picture.
bool GiveBackDesktopSnapshot(const std::string& defaultBmp);
// "Install as Windows Default" made one of Tavrel's pictures the user's own: it comes back the way
// Tavrel shows its pictures, and the snapshot before it never again.
void ForgetDesktopSnapshot();

// Keeps the key open for one operation and closes it on every way out, also when a write throws.
// Closing writes the store, so a write that fails throws where the scope ends, as it would have
// at the write itself; when the scope is left by an error already, the values written before it
// are kept as far as they can be and the error goes on alone.
class DesktopKeyScope {
 public:
  DesktopKeyScope() : errors_(std::uncaught_exceptions()) { OpenDesktopKey(); }
  ~DesktopKeyScope() noexcept(false) {
    if (std::uncaught_exceptions() == errors_) {
      CloseDesktopKey();
      return;
    }
    try {
      CloseDesktopKey();
    } catch (...) {
      // A second error while the first unwinds would end the program.
    }
  }
  DesktopKeyScope(const DesktopKeyScope&) = delete;
  DesktopKeyScope& operator=(const DesktopKeyScope&) = delete;

 private:
  int errors_;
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
// desktop took it; what it took, and the desktop's whole state then, are remembered for
// FollowDesktopWallpaper.
// With a draft of the file's pixels (WallpaperBackend::ApplyDrafted), the desktop may use it.
bool SetDeskWallpaper(const std::string& FileName, std::unique_ptr<WallpaperDraft> Draft = nullptr);

}  // namespace tavrel
