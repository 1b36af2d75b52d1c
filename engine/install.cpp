#include "engine/install.h"

#include <utility>

#include "engine/desktop.h"
#include "engine/image.h"
#include "engine/state.h"
#include "jpegconv/convert.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/profile.h"

namespace tavrel {

namespace {

// The installed file and store for the paper, then the paper to the desktop: through show when
// it takes it, else as a bitmap. The texts count from the moment the store is written; a refusal
// of the desktop takes them back with the rest.
template <typename Show>
InstallResult InstallPaperThrough(TPaper& Paper, ScreenSize Screen, Show show) {
  // Also when the install fails part way.
  struct MemoryBack {
    ~MemoryBack() {
      // With the picture on the desktop, the conversion's decoder can go too.
      FreeFinishedConversions();
      ReturnFreeMemory();
    }
  } memoryBack;
  InstallResult result;
  // The preview's draft serves the install of the preview as it was drawn, and nothing later.
  std::unique_ptr<WallpaperDraft> draft = std::move(State.PreviewDraft.Draft);
  std::unique_ptr<StretchedCopyRows> copy = std::move(State.PreviewDraft.Copy);
  if (&Paper != &State.PreviewPaper || Paper.Paper != State.PreviewDraft.Paper || Paper.Tile ||
      Paper.Stretch != State.PreviewDraft.Stretch || Paper.BMP != State.PreviewBmpPath) {
    draft.reset();
    copy.reset();
  }
  State.PreviewDraft = {};
  try {
    // The old bitmap is freed once the new one shows.
    FreeFilesLater freeLater;
    // What a change the desktop refuses puts back: the screen still shows the old wallpaper.
    const std::string oldFile = State.InstalledFile;
    std::string oldTile, oldStyle;
    result.InstalledLabel = ShortenCaption(FileNamePart(Paper.Paper));
    result.TrayTip = Paper.Caption;
    result.Labelled = true;
    State.InstalledFile = Paper.Paper;
    {
      DesktopKeyScope key;
      oldTile = GetTileWallpaperValue();
      oldStyle = GetWallpaperStyleValue();
      SetTileWallpaper(Paper.Tile);
      if (State.HasWallpaperStyle) SetWallpaperStyle(Paper.Stretch);
    }
    if (show(Paper)) {
      result.BmpFile = Paper.BMP;
      return result;
    }
    PrepareBmp(Paper, State.InstallBmpPath, result.BmpFile, Screen, std::move(copy));
    if (SetDeskWallpaper(result.BmpFile, std::move(draft))) return result;
    result.Labelled = false;
    State.InstalledFile = oldFile;
    try {
      DesktopKeyScope key;
      PutPlacementValues(oldTile, oldStyle);
    } catch (const TavrelError&) {
      // The store took the new values a moment ago; should it fail now, the refusal still counts.
    }
    // Only a desktop that takes no wallpaper at all is worth a box; a picture that went away in
    // a changing folder is passed over like a failed preview.
    const bool noWay = !Os().Wallpaper().OffersAWay();
    throw WallpaperRefused(noWay && !std::exchange(State.WallpaperRefusalReported, true));
  } catch (...) {
    result.Error = std::current_exception();
  }
  return result;
}

}  // namespace

InstallResult InstallPaper(TPaper& Paper, ScreenSize Screen) {
  return InstallPaperThrough(Paper, Screen, [](const TPaper&) { return false; });
}

InstallResult GiveBackDefault(ScreenSize Screen) {
  return InstallPaperThrough(State.DefaultPaper, Screen, [](const TPaper& paper) {
    return GiveBackDesktopSnapshot(paper.BMP);
  });
}

void PrepareBmp(TPaper& Paper, const std::string& Target, std::string& BmpFile, ScreenSize Screen,
                std::unique_ptr<StretchedCopyRows> Copy) {
  BmpFile = Paper.BMP;
  if (Paper.Stretch) {
    if (Paper.BMP == Target) {
      // The pixels are in the install file from an earlier install: move them back first.
      DeleteFileQuiet(State.PreviewBmpPath);
      MoveFileTo(Target, State.PreviewBmpPath);
      Paper.BMP = State.PreviewBmpPath;
    }
    DeleteFileQuiet(Target);
    // A converted picture of the screen's size is its own stretched copy: the working bitmap is
    // only ever replaced whole, so it can lend its bytes to the install file under a second name.
    // The copy made from the picture's rows while it was converted is taken when it is whole.
    const bool made = Copy && Paper.BMP == State.PreviewBmpPath && Copy->Width() == Screen.Width &&
                      Copy->Height() == Screen.Height && Copy->Commit(Target);
    if (!made && (Paper.BMP != State.PreviewBmpPath ||
                  !LinkUnscaledCopy(Paper.BMP, Target, Screen.Width, Screen.Height)))
      StretchToFile(Paper.BMP, Target, Screen.Width, Screen.Height);
    BmpFile = Target;
  } else if (Paper.BMP == State.PreviewBmpPath) {
    DeleteFileQuiet(Target);
    MoveFileTo(State.PreviewBmpPath, Target);
    Paper.BMP = Target;
    BmpFile = Target;
  }
}

InstallResult InstallPreview(ScreenSize Screen) { return InstallPaper(State.PreviewPaper, Screen); }

InstallResult InstallAsDefault(TPaper& Paper, ScreenSize Screen) {
  // A name Tavrel.ini cannot hold would make the save that follows and every later one fail,
  // the one at exit included: refused before anything changes.
  if (!ProfileCanHold(Paper.Paper) || !ProfileCanHold(Paper.BMP)) {
    InstallResult refused;
    refused.Error = std::make_exception_ptr(TavrelError("Unable to write to Tavrel.ini"));
    return refused;
  }
  InstallResult result = InstallPaper(Paper, Screen);
  if (result.Error) return result;
  try {
    State.DefaultPaper = Paper;
    std::string& bmpFile = result.BmpFile;
    if (bmpFile == State.InstallBmpPath) {
      DeleteFileQuiet(State.PaperBmpPath);
      MoveFileTo(State.InstallBmpPath, State.PaperBmpPath);
      bmpFile = State.PaperBmpPath;
      // The preview's pixels moved with the file; it follows them so it can be drawn and set
      // again.
      if (State.PreviewPaper.BMP == State.InstallBmpPath) State.PreviewPaper.BMP = State.PaperBmpPath;
    }
    State.DefaultPaper.BMP = bmpFile;
    State.DefaultPaper.Stretch = false;  // a stretched picture is stored at screen size
  } catch (...) {
    result.Error = std::current_exception();
  }
  return result;
}

void NameDefaultInStore(const std::string& BmpFile) {
  {
    DesktopKeyScope key;
    SetWallpaperValue(BmpFile);
  }
  ForgetDesktopSnapshot();
}

bool IsPaperInstalled(const TPaper& Paper) {
  if (Paper.Paper != State.InstalledFile) return false;
  DesktopKeyScope key;
  return GetTileWallpaper() == Paper.Tile;
}

void DeleteTempFiles() {
  DeleteFileQuiet(State.PreviewBmpPath);
  DeleteFileQuiet(State.InstallBmpPath);
  DesktopKeyScope key;
  std::string wallpaper;
  GetWallpaperValue(wallpaper);
  if (wallpaper != State.PaperBmpPath) DeleteFileQuiet(State.PaperBmpPath);
}

}  // namespace tavrel
