#include "engine/desktop.h"

#include <memory>
#include <optional>

#include "engine/state.h"
#include "platform/desktop_store.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/services.h"
#include "platform/snapshot_file.h"

namespace tavrel {

namespace {

std::string StorePath() { return Os().ConfigDir() + "/Desktop.ini"; }

bool StoreMissing(const std::string& path) { return !FileExists(path) && !IsDirectory(path); }

// What the desktop shows, unless it is one of Tavrel's own files: that is never the user's.
std::optional<DesktopWallpaper> UsersWallpaper() {
  std::optional<DesktopWallpaper> current = Os().Wallpaper().Current();
  if (current && current->Own) current.reset();
  return current;
}

std::unique_ptr<DesktopStore> OpenStore() {
  auto store = std::make_unique<DesktopStore>(StorePath());
  // Asking the desktop for its wallpaper is only worth it when the store is to be created.
  std::optional<DesktopWallpaper> seed;
  if (StoreMissing(store->Path())) seed = UsersWallpaper();
  store->Open(seed);
  return store;
}

// The placement the store's values give: "TileWallpaper" "1" tiles, otherwise a "WallpaperStyle"
// other than empty or "0" stretches, otherwise centred. A picture both tiled and stretched is
// already screen-sized, so tiling it shows the same.
WallpaperStyle StoreStyle(const DesktopStore& store) {
  if (store.Read("TileWallpaper").value_or("") == "1") return WallpaperStyle::Tiled;
  const std::string stretch = store.Read("WallpaperStyle").value_or("");
  return !stretch.empty() && stretch != "0" ? WallpaperStyle::Stretched : WallpaperStyle::Centred;
}

// The record of what Tavrel handed the desktop last, as the desktop names it. A picture shown
// where it lies (a bitmap of the picture folder) is then not taken for one the user chose.
const char* const ShownSection = "Wallpaper";

std::string ShownPath() { return Os().DataDir() + "/Shown.ini"; }

const char* StyleName(WallpaperStyle style) {
  switch (style) {
    case WallpaperStyle::Tiled: return "tiled";
    case WallpaperStyle::Centred: return "centred";
    case WallpaperStyle::Stretched: return "stretched";
  }
  return "centred";
}

// The record, read once. A data file: a link planted at its name is replaced when it is written,
// never written through.
ProfileFile LoadShown() {
  ProfileFile record(ShownPath(), ProfileLinks::Replace);
  record.Load();
  return record;
}

bool WasShownByTavrel(const ProfileFile& record, const DesktopWallpaper& current) {
  return record.Read(ShownSection, "File") == current.File &&
         record.Read(ShownSection, "Style") == StyleName(current.Style);
}

// Best effort: without the record a picture shown where it lies may later be taken for the
// user's, which is all that is lost.
void RememberShown(const std::string& fileName, WallpaperStyle style) {
  const DesktopWallpaper shown{fileName.empty() ? std::string() : FullPathName(fileName), style};
  ProfileFile record = LoadShown();
  if (WasShownByTavrel(record, shown)) return;
  if (!record.Set(ShownSection, "File", shown.File) ||
      !record.Set(ShownSection, "Style", StyleName(style)) || record.Save() != 2)
    DeleteFileQuiet(record.Path());
}

std::string ReadValue(const std::string& name) {
  if (!State.DesktopKey.Open) return {};
  return State.DesktopKey.Store->Read(name).value_or(std::string());
}

void WriteValue(const std::string& name, const std::string& value) {
  if (!State.DesktopKey.Open) throw TavrelError("Failed to set data for '" + name + "'");
  State.DesktopKey.Store->Set(name, value);
}

// The store as it is now: the key's while it is open, or as it left it while the file has not
// changed since (the install that wrote the placement a moment ago), else read afresh.
const DesktopStore& StoreNow(std::unique_ptr<DesktopStore>& fresh) {
  const DesktopStore* key = State.DesktopKey.Store.get();
  if (key && key->IsOpen() && key->Path() == StorePath() &&
      (State.DesktopKey.Open || key->Unchanged()))
    return *key;
  fresh = OpenStore();
  return *fresh;
}

void WriteWhenDifferent(const std::string& name, const std::string& wanted) {
  if (ReadValue(name) != wanted) WriteValue(name, wanted);
}

std::string SnapshotPath() { return Os().DataDir() + "/Desktop.snapshot"; }

// Best effort, like the record of what was shown: what is lost is only a snapshot taken again.
void RememberShownState() {
  SavedSnapshots saved = LoadSnapshots(SnapshotPath());
  std::optional<DesktopSnapshot> now = Os().Wallpaper().ReadSnapshot();
  if (saved.Shown == now) return;
  saved.Shown = std::move(now);
  SaveSnapshots(SnapshotPath(), saved);
}

// Called at start-up with what the desktop shows; sets MetDesktop when its state is the user's
// new one.
void MeetDesktopState(const std::optional<DesktopWallpaper>& current, const DesktopStore& store,
                      const ProfileFile& shownRecord) {
  State.MetDesktop.reset();
  // A copy of Tavrel's is never the user's picture, whatever else the desktop shows with it.
  if (current && current->Own) return;
  std::optional<DesktopSnapshot> now = Os().Wallpaper().ReadSnapshot();
  if (!now) return;
  const SavedSnapshots saved = LoadSnapshots(SnapshotPath());
  // What Tavrel left is told by the whole state where it is known: the user may have chosen the
  // same picture again with another placement of the desktop's own.
  if (saved.Shown ? saved.Shown == now : current && WasShownByTavrel(shownRecord, *current)) return;
  if (saved.User == now) return;
  std::string paper = store.Read("Wallpaper").value_or(current ? current->File : std::string());
  State.MetDesktop = TavrelState::MetDesktopState{std::move(*now), std::move(paper)};
}

class BusyCursor {
 public:
  BusyCursor() { Os().ShowCursor(ScreenCursor::HourGlass); }
  ~BusyCursor() { Os().ShowCursor(ScreenCursor::Default); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

bool OpenDesktopKey() {
  State.DesktopKey.Open = false;
  State.DesktopKey.Store = OpenStore();
  State.DesktopKey.Open = true;
  return State.DesktopKey.Store->IsOpen();
}

void CloseDesktopKey() {
  if (!State.DesktopKey.Open) return;
  State.DesktopKey.Open = false;
  State.DesktopKey.Store->Commit();
}

void GetWallpaperValue(std::string& Value) { Value = ReadValue("Wallpaper"); }

bool GetTileWallpaper() { return ReadValue("TileWallpaper") == "1"; }

std::string GetWallpaperStyleValue() { return ReadValue("WallpaperStyle"); }

std::string GetTileWallpaperValue() { return ReadValue("TileWallpaper"); }

void SetWallpaperValue(const std::string& Value) { WriteValue("Wallpaper", Value); }

void SetTileWallpaper(bool Tile) { WriteWhenDifferent("TileWallpaper", Tile ? "1" : "0"); }

void SetWallpaperStyle(bool Stretch) { WriteWhenDifferent("WallpaperStyle", Stretch ? "2" : "0"); }

void PutPlacementValues(const std::string& Tile, const std::string& Style) {
  WriteWhenDifferent("TileWallpaper", Tile);
  WriteWhenDifferent("WallpaperStyle", Style);
}

bool SetDeskWallpaper(const std::string& FileName, std::unique_ptr<WallpaperDraft> Draft) {
  BusyCursor busy;
  // The key is closed by now; the placement is what the store holds at this moment.
  std::unique_ptr<DesktopStore> fresh;
  const WallpaperStyle style = StoreStyle(StoreNow(fresh));
  const bool shown = Draft ? Os().Wallpaper().ApplyDrafted(FileName, style, std::move(Draft))
                           : Os().Wallpaper().Apply(FileName, style);
  if (shown) {
    RememberShown(FileName, style);
    RememberShownState();
  }
  return shown;
}

void SettleDesktopSnapshot(bool takeNew) {
  std::optional<TavrelState::MetDesktopState> met = std::move(State.MetDesktop);
  State.MetDesktop.reset();
  if (!takeNew || !met) return;
  SavedSnapshots saved = LoadSnapshots(SnapshotPath());
  saved.User = std::move(met->State);
  saved.UserPaper = std::move(met->Paper);
  SaveSnapshots(SnapshotPath(), saved);
}

bool GiveBackDesktopSnapshot(const std::string& defaultBmp) {
  const SavedSnapshots saved = LoadSnapshots(SnapshotPath());
  if (!saved.User || saved.UserPaper != defaultBmp) return false;
  BusyCursor busy;
  // Only ever through the backend that read it: on another desktop it would mean nothing.
  const std::optional<DesktopSnapshot> now = Os().Wallpaper().ReadSnapshot();
  if (!now || now->Backend != saved.User->Backend) return false;
  return Os().Wallpaper().WriteSnapshot(*saved.User);
}

void ForgetDesktopSnapshot() {
  State.MetDesktop.reset();
  SavedSnapshots saved = LoadSnapshots(SnapshotPath());
  if (!saved.User) return;
  saved.User.reset();
  saved.UserPaper.clear();
  SaveSnapshots(SnapshotPath(), saved);
}

namespace {

// The store takes the user's wallpaper when it differs from the store's.
void FollowInStore(DesktopStore& store, const std::optional<DesktopWallpaper>& current,
                   const ProfileFile& shownRecord) {
  if (!current || WasShownByTavrel(shownRecord, *current)) return;
  if (store.Read("Wallpaper").value_or("") == current->File && StoreStyle(store) == current->Style)
    return;
  auto writeWhenDifferent = [&](const char* name, const std::string& wanted) {
    if (store.Read(name) != wanted) store.Set(name, wanted);
  };
  try {
    writeWhenDifferent("Wallpaper", current->File);
    writeWhenDifferent("TileWallpaper", current->Style == WallpaperStyle::Tiled ? "1" : "0");
    writeWhenDifferent("WallpaperStyle", current->Style == WallpaperStyle::Stretched ? "2" : "0");
    store.Commit();
  } catch (const TavrelError&) {
    // A store that cannot be written keeps what it holds; its next write reports the fault.
  }
}

}  // namespace

void FollowDesktopWallpaper() {
  DesktopStore store(StorePath());
  const bool missing = StoreMissing(store.Path());
  const std::optional<DesktopWallpaper> shown = Os().Wallpaper().Current();
  std::optional<DesktopWallpaper> current = shown;
  if (current && current->Own) current.reset();
  const ProfileFile shownRecord = LoadShown();
  // A store created just now holds the desktop's wallpaper already.
  if (store.Open(current) && !missing) FollowInStore(store, current, shownRecord);
  // After the store, so that the snapshot's paper is the store's "Wallpaper" as it is now.
  MeetDesktopState(shown, store, shownRecord);
}

}  // namespace tavrel
