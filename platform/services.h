#pragma once
// The operating-system services that the rest of Tavrel calls. The real implementation talks to
// Linux (X11, GSettings, the XDG folders); tests install a fake with a temporary home, a fixed
// screen size and a recording wallpaper backend.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {

struct ScreenSize {
  int Width = 0;
  int Height = 0;
};

enum class WallpaperStyle { Tiled, Centred, Stretched };

// The screen cursor: the hourglass during long work that runs no event loop; the arrow and the
// default both take it away again.
enum class ScreenCursor { Arrow, HourGlass, Default };

// What the desktop shows now, as far as a backend can tell.
struct DesktopWallpaper {
  // The picture file; empty when the desktop shows no picture, only its background colour.
  std::string File;
  // How the desktop places it. A mode of the desktop's own beyond these three is reported as the
  // one of them that looks most like it.
  WallpaperStyle Style = WallpaperStyle::Centred;
  // The file is one of Tavrel's own (a copy the backend made of a bitmap Tavrel handed over, or a
  // picture the backend itself published), so it is never the user's own wallpaper.
  bool Own = false;

  bool operator==(const DesktopWallpaper&) const = default;
};

// The desktop's own state as the user had it: every value or process argument a backend may
// change when it shows Tavrel's pictures, on every monitor and workspace. A value that was absent
// is kept as nullopt, so that giving the state back removes it again.
struct DesktopSnapshot {
  // The backend that read it ("gsettings:org.gnome.desktop.background", "xfconf", "sway",
  // "swaybg", "plasma", "x11"); a snapshot is only ever written back through the same one.
  std::string Backend;
  // Key and value, in the order the backend read them. Keys are the backend's own names
  // ("picture-options", "/backdrop/screen0/monitorVGA-1/workspace0/last-image", ...).
  std::vector<std::pair<std::string, std::optional<std::string>>> Values;

  bool operator==(const DesktopSnapshot&) const = default;
};

// The pixels of a picture's wallpaper, drawn by a backend on the desktop's side ahead of the
// Apply that shows them, from the picture's rows while the rest is still being converted.
class WallpaperDraft {
 public:
  virtual ~WallpaperDraft() = default;
  // Rows Top to Top + Count - 1 of the picture (0 the top row), top to bottom from one call to
  // the next, bottom row first, Stride bytes apart, blue, green, red. From one thread at a time,
  // not always the one that made the draft; never throws.
  virtual void Rows(int Top, int Count, const unsigned char* BottomFirst, size_t Stride) = 0;
};

class WallpaperBackend {
 public:
  virtual ~WallpaperBackend() = default;
  // The whole desktop state this backend would change; nullopt when it cannot be read.
  virtual std::optional<DesktopSnapshot> ReadSnapshot() { return std::nullopt; }
  // Writes a snapshot this backend read back whole, absent values removed. Returns whether the
  // desktop took it; a snapshot of another backend is refused.
  virtual bool WriteSnapshot(const DesktopSnapshot&) { return false; }
  // Shows the bitmap file as the wallpaper in the given style; an empty name clears the
  // wallpaper to the background colour. Returns whether the desktop took it.
  virtual bool Apply(const std::string& bmpFile, WallpaperStyle style) = 0;
  // A draft for a Width x Height picture centred on the screen, or stretched to it; null where
  // the backend draws nothing itself. The backend may show a draft as soon as every row the
  // screen shows is in; one dropped without ApplyDrafted then gives the screen back what it
  // showed before.
  virtual std::unique_ptr<WallpaperDraft> Draft(int /*Width*/, int /*Height*/, bool /*Stretch*/) {
    return nullptr;
  }
  // As Apply, for a bitmap file that shows in that style exactly the pixels of the picture whose
  // every row the draft (this backend's) has seen; the draft's pixels are used where they still
  // fit the screen. The draft goes either way.
  virtual bool ApplyDrafted(const std::string& bmpFile, WallpaperStyle style,
                            std::unique_ptr<WallpaperDraft> /*draft*/) {
    return Apply(bmpFile, style);
  }
  // The wallpaper the desktop shows now; nullopt when the backend cannot tell (no desktop to ask,
  // a setting it cannot read, a picture that is not a local file). The desktop store is seeded
  // from it and follows it at every start (engine/desktop.h).
  virtual std::optional<DesktopWallpaper> Current() = 0;
  // Whether the session's desktop can show a wallpaper at all. Apply may still refuse one picture
  // (a file gone before the desktop read it); a desktop that offers no way refuses every one.
  virtual bool OffersAWay() const { return true; }
};

// The desktop's own programs for files and folders. Paths are absolute; each reaches the desktop
// whole, as one file or folder, never as text of a command line.
class ShellOpener {
 public:
  virtual ~ShellOpener() = default;
  // Opens the file or folder in the program the desktop associates with it.
  virtual void Open(const std::string& path) = 0;
  // Shows the folder in the desktop's file manager; where no file manager offers that, opens it.
  virtual void Explore(const std::string& path) = 0;
};

class Services {
 public:
  virtual ~Services() = default;
  // Folder of "Tavrel.ini" and "Desktop.ini" (created with mode 0700 when missing).
  virtual std::string ConfigDir() = 0;
  // The program's working folder for its bitmaps (created with mode 0700 when missing).
  virtual std::string DataDir() = 0;
  // The primary screen's size in device pixels.
  virtual ScreenSize PrimaryScreenSize() = 0;
  virtual WallpaperBackend& Wallpaper() = 0;
  // The user's home folder.
  virtual std::string HomeDir() = 0;
  // The folders that mounted volumes are mounted on.
  virtual std::vector<std::string> MountedVolumes() = 0;
  virtual ShellOpener& Shell() = 0;
  // Shows the screen cursor; nothing where no screen is.
  virtual void ShowCursor(ScreenCursor) {}
};

// The services in use. The program entry installs the Linux ones; a test installs a fake.
Services& Os();
// Installs Services and returns the ones it replaces, for whoever installed it to put back.
Services* InstallServices(Services* services);

// The desktop background colour (#008080): the thumbnail's background and the colour around a
// centred picture on the root window.
constexpr unsigned BackgroundColour = 0x008080;

}  // namespace tavrel
