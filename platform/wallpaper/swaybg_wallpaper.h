#pragma once
// Wallpaper backends for wlroots compositors, where the wallpaper is a swaybg process drawing on
// the Wayland display.
// - SwaybgWallpaper, for compositors that leave swaybg to the user: each change starts a new
//   swaybg; the ones that drew before are ended only once it is up, so the screen never shows the
//   bare compositor in between. The last one keeps the wallpaper after Tavrel exits.
// - SwayWallpaper, for sway: sway starts and ends its own swaybg from its output configuration,
//   so the wallpaper is changed through sway's IPC ("output NAME bg FILE MODE"); a swaybg of
//   Tavrel's would not be sway's, and sway's next reload or a new monitor would stack another.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/wallpaper/desktop_copy.h"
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
  // The command lines of the swaybg processes on this display, oldest first: per process N its
  // working folder ("swaybg N folder"), its argv[0] ("swaybg N program") and each argument after
  // it ("swaybg N argument"), byte for byte.
  std::optional<DesktopSnapshot> ReadSnapshot() override;
  // Starts exactly those command lines again in their folders and, once they draw, ends every
  // other swaybg; no swaybg at all when the snapshot has none. Touches nothing when those command
  // lines run already.
  bool WriteSnapshot(const DesktopSnapshot& snapshot) override;

  static const char* ModeFor(WallpaperStyle style);

  // A swaybg process drawing on this Wayland display.
  struct Instance {
    pid_t Pid = 0;
    unsigned long long Start = 0;  // start time, in clock ticks after boot
    std::string Program;                 // its argv[0], as it was started
    std::vector<std::string> Arguments;  // without the program name
    std::string Folder;                  // its working folder, for relative picture names
    // Started by the compositor itself over a socket it handed over ($WAYLAND_SOCKET), as sway
    // starts the swaybg of its output configuration.
    bool Compositor = false;
  };
  // Those of the Wayland display named by $WAYLAND_DISPLAY (and $XDG_RUNTIME_DIR), oldest first.
  // Processes of other users, whose environment cannot be read, are not among them.
  static std::vector<Instance> Running();

 private:
  DesktopWallpaper Shown(const std::vector<Instance>& instances) const;
  DesktopCopies copies_;
};

class SwayWallpaper : public WallpaperBackend {
 public:
  // `socket` is sway's IPC socket ($SWAYSOCK).
  SwayWallpaper(std::string dataDir, std::string socket);

  // Shows the bitmap on every output ("output * bg FILE MODE"); each output keeps its own colour
  // around a centred picture. A picture whose name sway's command parser cannot carry whole is
  // handed over as a copy in the data folder. An empty name shows the colour of the first output
  // that has one (else #008080) on every output. True once sway's new swaybg draws it.
  bool Apply(const std::string& bmpFile, WallpaperStyle style) override;
  // The background of sway's "*" output configuration, else of its first one with a background.
  std::optional<DesktopWallpaper> Current() override;
  // Each output configuration's background as sway hands it to its swaybg, in sway's order:
  // "output NAME image", "output NAME mode" and "output NAME colour" (absent ones nullopt).
  std::optional<DesktopSnapshot> ReadSnapshot() override;
  // Gives each output its background back through sway ("output NAME bg FILE MODE [COLOUR]",
  // or "output NAME bg COLOUR solid_color"), "*" first, as sway merges it into every other one.
  // Touches nothing when sway has that state already. False when sway refuses a command, a
  // file name cannot pass sway's command parser, or sway's swaybg does not take the state, and
  // for a snapshot without backgrounds while sway has one (its IPC cannot remove one).
  bool WriteSnapshot(const DesktopSnapshot& snapshot) override;

  // One output configuration's background, as on sway's swaybg command line.
  struct Background {
    std::string Output;
    std::optional<std::string> Image, Mode, Colour;
    bool operator==(const Background&) const = default;
  };
  // The backgrounds of a swaybg command line made by sway ("-o NAME -i FILE -m MODE -c COLOUR").
  static std::vector<Background> BackgroundsOf(const std::vector<std::string>& arguments);
  // A file name as one argument of a sway command: sway splits commands on quotes and then
  // expands the name as a shell word, so it is quoted for both. Nothing for a name that no
  // quoting carries whole (not UTF-8, a control character, a double quote, a backslash, a comma,
  // a semicolon or two spaces in a row).
  static std::optional<std::string> QuotedFile(const std::string& path);
  // Runs a sway command over the IPC socket; whether sway took all of it.
  bool Command(const std::string& command);

 private:
  // sway's own swaybg and what it draws; nothing while none runs (sway restarts it on a change).
  std::optional<std::vector<Background>> Backgrounds(pid_t* pid = nullptr) const;
  // Waits until sway's swaybg shows the backgrounds (as the check finds them) and draws.
  bool WaitForBackgrounds(const std::function<bool(const std::vector<Background>&)>& check) const;
  DesktopWallpaper Shown(const std::vector<Background>& backgrounds) const;
  DesktopCopies copies_;
  std::string socket_;
};

}  // namespace tavrel
