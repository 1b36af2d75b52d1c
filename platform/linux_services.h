#pragma once
// The services on Linux: XDG folders, the primary screen, and the wallpaper backend that suits
// the running session (platform/wallpaper/choice.h).
#include <memory>
#include <string>

#include "platform/desktop_shell.h"
#include "platform/services.h"

namespace tavrel {

class LinuxServices : public Services {
 public:
  LinuxServices();
  ~LinuxServices() override;

  // $XDG_CONFIG_HOME/tavrel, or ~/.config/tavrel when that is unset, empty or relative.
  std::string ConfigDir() override;
  // $XDG_DATA_HOME/tavrel, or ~/.local/share/tavrel when that is unset, empty or relative.
  std::string DataDir() override;
  // From Qt's primary screen when a QGuiApplication runs, else from the X server's default
  // screen; 0 x 0 when neither can tell.
  ScreenSize PrimaryScreenSize() override;
  // The backend that suits the running session (ChooseWallpaper), chosen at the first call.
  WallpaperBackend& Wallpaper() override;
  // $HOME when it is absolute, else the password database's home folder, else "/".
  std::string HomeDir() override;
  // The mount points of the mounted volumes other than the kernel's pseudo file systems.
  std::vector<std::string> MountedVolumes() override;
  ShellOpener& Shell() override;
  // Qt's override cursor, on the screen at once; nothing before the QGuiApplication exists.
  void ShowCursor(ScreenCursor cursor) override;

 private:
  std::unique_ptr<WallpaperBackend> wallpaper_;
  DesktopShell shell_;
};

}  // namespace tavrel
