#include "platform/desktop_store.h"

#include <utility>

#include "platform/error.h"
#include "platform/files.h"

namespace tavrel {

namespace {
const char* const Section = "Desktop";
}

DesktopStore::DesktopStore(std::string path) : path_(std::move(path)), file_(path_) {}

bool DesktopStore::Open(const std::optional<DesktopWallpaper>& seed) {
  open_ = false;
  set_.clear();
  switch (file_.Load()) {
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
  const std::string seedPath = target + ".seed";
  DeleteFileQuiet(seedPath);
  ProfileFile seeding(seedPath);  // nothing there: an empty file to be
  const std::string wallpaper = seed ? seed->File : std::string();
  const WallpaperStyle style = seed ? seed->Style : WallpaperStyle::Centred;
  // A wallpaper path that a line-based file cannot hold is left out rather than keeping the
  // store from existing.
  bool ok = (seeding.Set(Section, "Wallpaper", wallpaper) ||
             seeding.Set(Section, "Wallpaper", "")) &&
            seeding.Set(Section, "TileWallpaper", style == WallpaperStyle::Tiled ? "1" : "0") &&
            seeding.Set(Section, "WallpaperStyle", style == WallpaperStyle::Stretched ? "2" : "0") &&
            seeding.Save() == 3 && MoveFileTo(seedPath, target);
  if (!ok) {
    DeleteFileQuiet(seedPath);
    return false;
  }
  open_ = file_.Load() == ProfileFileState::Readable;
  return open_;
}

std::optional<std::string> DesktopStore::Read(const std::string& name) const {
  if (!open_) return std::nullopt;
  return file_.Read(Section, name);
}

void DesktopStore::Fail(const std::string& name) {
  throw TavrelError("Failed to set data for '" + name + "'");
}

void DesktopStore::Set(const std::string& name, const std::string& value) {
  if (!open_) Fail(name);
  if (!file_.Set(Section, name, value)) {
    Commit();
    Fail(name);
  }
  set_.push_back(name);
}

void DesktopStore::Commit() {
  std::vector<std::string> names = std::move(set_);
  set_.clear();
  if (names.empty()) return;
  const std::size_t kept = file_.Save();
  if (kept == names.size()) return;
  // What the file holds now, whatever stands at its name.
  file_.Load();
  Fail(names[kept]);
}

void DesktopStore::Write(const std::string& name, const std::string& value) {
  Set(name, value);
  Commit();
}

}  // namespace tavrel
