#pragma once
// Wallpaper backend for KDE Plasma 5 and 6: the desktop shell's scripting interface
// (org.kde.plasmashell /PlasmaShell evaluateScript over the session bus) sets the picture
// wallpaper plugin's "Image" and "FillMode" on every desktop.
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "platform/wallpaper/desktop_copy.h"
#include "platform/services.h"

namespace tavrel {

class PlasmaWallpaper : public WallpaperBackend {
 public:
  explicit PlasmaWallpaper(std::string dataDir);

  // Every desktop gets the picture plugin with the file's URL and the style's fill mode. A bitmap
  // of the data folder is shown as an alternating copy (Plasma reloads a picture only when its
  // URL changes). An empty name gives every desktop the plain colour plugin. False when the shell
  // cannot be reached, refuses the script, or has no desktop.
  bool Apply(const std::string& bmpFile, WallpaperStyle style) override;
  // The picture of the first screen's desktop. A Plasma wallpaper package (a folder) stands for
  // its largest picture. Nothing when the shell cannot be reached or shows something else than a
  // local picture or a plain colour (a slideshow, another plugin).
  std::optional<DesktopWallpaper> Current() override;
  // Every desktop containment's wallpaper plugin and the picture plugin's "Image" and "FillMode"
  // as the shell holds them ("containment ID wallpaperPlugin", "containment ID Image", ...); a key
  // the containment's configuration lacks (a new user's desktop shows Plasma's default picture
  // without one) is absent.
  std::optional<DesktopSnapshot> ReadSnapshot() override;
  // Writes back what differs, on the containments still there. The scripting interface cannot
  // remove a key, so an absent one gets Plasma's default, which shows what its absence showed:
  // an empty "Image" (Plasma then drops the key and shows its default picture), "FillMode" 2.
  // Touches nothing when the shell holds that state already.
  bool WriteSnapshot(const DesktopSnapshot& snapshot) override;

  // Plasma's fill modes (those of a Qt Quick Image): stretched 0, tiled 3, centred 6.
  static int FillModeFor(WallpaperStyle style);
  // The file:// URL of a byte path: every byte other than an unreserved character or "/"
  // percent-encoded, so the URL is plain ASCII and names exactly that file.
  static std::string FileUrl(const std::string& path);
  // A JavaScript string literal that evaluates to the (UTF-8) text: every character other than a
  // letter, a digit or one of "/:._-%~" is written as a \u escape, so no text can end the literal
  // or change what the script around it does.
  static std::string JsStringLiteral(const std::string& utf8);
  // The fixed scripts, with the values put in as literals.
  static std::string SetScript(const std::string& url, int fillMode);
  static std::string ClearScript();
  static std::string ReadScript();
  static std::string SnapshotScript();
  // Each containment: its id, plugin, Image and FillMode (nullopt for an absent key).
  struct Containment {
    long long Id = 0;
    std::string Plugin;
    std::optional<std::string> Image, FillMode;
  };
  static std::string WriteSnapshotScript(const std::vector<Containment>& containments);

 private:
  DesktopCopies copies_;
};

}  // namespace tavrel
