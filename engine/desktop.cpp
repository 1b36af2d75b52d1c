#include "engine/desktop.h"

#include <memory>
#include <optional>

#include "engine/busy.h"
#include "platform/desktop_store.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/services.h"

namespace tavrel {

namespace {

// The open key, between OpenDesktopKey and CloseDesktopKey.
std::unique_ptr<DesktopStore> DesktopKey;

std::unique_ptr<DesktopStore> OpenStore() {
  auto store = std::make_unique<DesktopStore>(Os().ConfigDir() + "/Desktop.ini");
  // Asking the desktop for its wallpaper is only worth it when the store is to be created.
  std::optional<DesktopWallpaper> seed;
  if (!FileExists(store->Path()) && !IsDirectory(store->Path())) {
    seed = Os().Wallpaper().Current();
    // A file of Tavrel's own left on the desktop is not the user's wallpaper.
    if (seed && seed->Own) seed.reset();
  }
  store->Open(seed);
  return store;
}

std::string ReadValue(const std::string& name) {
  if (!DesktopKey) return {};
  return DesktopKey->Read(name).value_or(std::string());
}

void WriteValue(const std::string& name, const std::string& value) {
  if (!DesktopKey) throw TavrelError("Failed to set data for '" + name + "'");
  DesktopKey->Write(name, value);
}

void WriteWhenDifferent(const std::string& name, const std::string& wanted) {
  if (ReadValue(name) != wanted) WriteValue(name, wanted);
}

class BusyCursor {
 public:
  BusyCursor() { SetScreenCursor(ScreenCursor::HourGlass); }
  ~BusyCursor() { SetScreenCursor(ScreenCursor::Default); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

bool OpenDesktopKey() {
  DesktopKey = OpenStore();
  return DesktopKey->IsOpen();
}

void CloseDesktopKey() { DesktopKey.reset(); }

void GetWallpaperValue(std::string& Value) { Value = ReadValue("Wallpaper"); }

bool GetTileWallpaper() { return ReadValue("TileWallpaper") == "1"; }

std::string GetWallpaperStyleValue() { return ReadValue("WallpaperStyle"); }

void SetWallpaperValue(const std::string& Value) { WriteValue("Wallpaper", Value); }

void SetTileWallpaper(bool Tile) { WriteWhenDifferent("TileWallpaper", Tile ? "1" : "0"); }

void SetWallpaperStyle(bool Stretch) { WriteWhenDifferent("WallpaperStyle", Stretch ? "2" : "0"); }

bool SetDeskWallpaper(const std::string& FileName) {
  BusyCursor busy;
  // The key is closed by now; the placement is what the store holds at this moment. A picture
  // both tiled and stretched is already screen-sized, so tiling it shows the same.
  std::unique_ptr<DesktopStore> store = OpenStore();
  WallpaperStyle style = WallpaperStyle::Centred;
  if (store->Read("TileWallpaper").value_or("") == "1") {
    style = WallpaperStyle::Tiled;
  } else {
    std::string stretch = store->Read("WallpaperStyle").value_or("");
    if (!stretch.empty() && stretch != "0") style = WallpaperStyle::Stretched;
  }
  return Os().Wallpaper().Apply(FileName, style);
}

}  // namespace tavrel
