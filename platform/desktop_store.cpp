#include "platform/desktop_store.h"

#include <utility>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace tavrel {

namespace {
const char* const Section = "Desktop";
}

DesktopStore::DesktopStore(std::string path) : path_(std::move(path)) {}

bool DesktopStore::Open(const std::optional<DesktopWallpaper>& seed) {
  open_ = false;
  switch (ProbeProfileFile(path_)) {
    case ProfileFileState::Readable:
      open_ = true;
      return true;
    case ProfileFileState::Unreadable:
      return false;
    case ProfileFileState::Missing:
      break;
  }
  // The seed is written beside the store and moved into place, so that the store appears
  // with all three values or not at all. A store that is a link to a file still to be made (a
  // dotfile manager's) is made at the link's target: the link stays.
  const std::string target = FollowLinks(path_);
  MakeFolders(FolderPart(target));
  const std::string seeding = target + ".seed";
  DeleteFileQuiet(seeding);
  const std::string wallpaper = seed ? seed->File : std::string();
  const WallpaperStyle style = seed ? seed->Style : WallpaperStyle::Centred;
  // A wallpaper path that a line-based file cannot hold is left out rather than keeping the
  // store from existing.
  bool ok = (WritePrivateProfileString(seeding, Section, "Wallpaper", wallpaper) ||
             WritePrivateProfileString(seeding, Section, "Wallpaper", "")) &&
            WritePrivateProfileString(seeding, Section, "TileWallpaper",
                                      style == WallpaperStyle::Tiled ? "1" : "0") &&
            WritePrivateProfileString(seeding, Section, "WallpaperStyle",
                                      style == WallpaperStyle::Stretched ? "2" : "0") &&
            MoveFileTo(seeding, target);
  if (!ok) {
    DeleteFileQuiet(seeding);
    return false;
  }
  open_ = ProbeProfileFile(path_) == ProfileFileState::Readable;
  return open_;
}

std::optional<std::string> DesktopStore::Read(const std::string& name) const {
  if (!open_) return std::nullopt;
  return ReadProfileValue(path_, Section, name);
}

void DesktopStore::Write(const std::string& name, const std::string& value) {
  if (!open_ || !WritePrivateProfileString(path_, Section, name, value))
    throw TavrelError("Failed to set data for '" + name + "'");
}

}  // namespace tavrel
