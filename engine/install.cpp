#include <utility>

#include "engine/busy.h"
#include "engine/desktop.h"
#include "engine/image.h"
#include "engine/preview.h"
#include "engine/state.h"
#include "jpegconv/convert.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "platform/services.h"

namespace tavrel {

namespace {

// Labels, tip and store for the paper, then the paper to the desktop: through show when it
// takes it, else as a bitmap.
template <typename Show>
void InstallPaperThrough(PreviewPage& page, TPaper& Paper, std::string& BmpFile, Show show) {
  // Also when the install fails part way.
  struct MemoryBack {
    ~MemoryBack() {
      // With the picture on the desktop, the conversion's decoder can go too.
      FreeFinishedConversions();
      ReturnFreeMemory();
    }
  } memoryBack;
  // The old bitmap is freed once the new one shows.
  FreeFilesLater freeLater;
  // What a change the desktop refuses puts back: the screen still shows the old wallpaper.
  const std::string oldLabel = page.InstalledLabelText();
  const std::string oldFile = State.InstalledFile;
  const std::string oldTip = page.TrayTipText();
  std::string oldTile, oldStyle;
  page.SetInstalledLabel(ShortenCaption(FileNamePart(Paper.Paper)));
  State.InstalledFile = Paper.Paper;
  page.SetTrayTip(Paper.Caption);
  {
    DesktopKeyScope key;
    oldTile = GetTileWallpaperValue();
    oldStyle = GetWallpaperStyleValue();
    SetTileWallpaper(Paper.Tile);
    if (State.HasWallpaperStyle) SetWallpaperStyle(Paper.Stretch);
  }
  if (show(Paper)) {
    BmpFile = Paper.BMP;
    return;
  }
  PrepareBmp(Paper, State.InstallBmpPath, BmpFile);
  if (SetDeskWallpaper(BmpFile)) return;
  page.SetInstalledLabel(oldLabel);
  State.InstalledFile = oldFile;
  page.SetTrayTip(oldTip);
  try {
    DesktopKeyScope key;
    PutPlacementValues(oldTile, oldStyle);
  } catch (const TavrelError&) {
    // The store took the new values a moment ago; should it fail now, the refusal still counts.
  }
  // Only a desktop that takes no wallpaper at all is worth a box; a picture that went away in a
  // changing folder is passed over like a failed preview.
  const bool noWay = !Os().Wallpaper().OffersAWay();
  throw WallpaperRefused(noWay && !std::exchange(State.WallpaperRefusalReported, true));
}

}  // namespace

void InstallPaper(PreviewPage& page, TPaper& Paper, std::string& BmpFile) {
  InstallPaperThrough(page, Paper, BmpFile, [](const TPaper&) { return false; });
}

void GiveBackDefault(PreviewPage& page, std::string& BmpFile) {
  InstallPaperThrough(page, State.DefaultPaper, BmpFile,
                      [](const TPaper& paper) { return GiveBackDesktopSnapshot(paper.BMP); });
}

void PrepareBmp(TPaper& Paper, const std::string& Target, std::string& BmpFile) {
  BmpFile = Paper.BMP;
  if (Paper.Stretch) {
    if (Paper.BMP == Target) {
      // The pixels are in the install file from an earlier install: move them back first.
      DeleteFileQuiet(State.PreviewBmpPath);
      MoveFileTo(Target, State.PreviewBmpPath);
      Paper.BMP = State.PreviewBmpPath;
    }
    DeleteFileQuiet(Target);
    const ScreenSize screen = Os().PrimaryScreenSize();
    // A converted picture of the screen's size is its own stretched copy: the working bitmap is
    // only ever replaced whole, so it can lend its bytes to the install file under a second name.
    if (Paper.BMP != State.PreviewBmpPath ||
        !LinkUnscaledCopy(Paper.BMP, Target, screen.Width, screen.Height))
      StretchToFile(Paper.BMP, Target, screen.Width, screen.Height);
    BmpFile = Target;
  } else if (Paper.BMP == State.PreviewBmpPath) {
    DeleteFileQuiet(Target);
    MoveFileTo(State.PreviewBmpPath, Target);
    Paper.BMP = Target;
    BmpFile = Target;
  }
}

void InstallPreview(PreviewPage& page) {
  // The busy cursor and tray picture go back on every way out, also when the install throws.
  struct Busy {
    PreviewPage& page;
    explicit Busy(PreviewPage& p) : page(p) {
      page.SetTrayPicture(TrayPicture::System);
      SetScreenCursor(ScreenCursor::HourGlass);
    }
    ~Busy() {
      SetScreenCursor(ScreenCursor::Arrow);
      page.SetTrayPicture(TrayPicture::Application);
    }
  } busy(page);
  std::string bmpFile;
  InstallPaper(page, State.PreviewPaper, bmpFile);
}

void InstallAsDefault(PreviewPage& page, TPaper& Paper) {
  // A name Tavrel.ini cannot hold would make this save and every later one fail, the one at exit
  // included: refused before anything changes.
  if (!ProfileCanHold(Paper.Paper) || !ProfileCanHold(Paper.BMP))
    throw TavrelError("Unable to write to Tavrel.ini");
  std::string bmpFile;
  InstallPaper(page, Paper, bmpFile);
  State.DefaultPaper = Paper;
  if (bmpFile == State.InstallBmpPath) {
    DeleteFileQuiet(State.PaperBmpPath);
    MoveFileTo(State.InstallBmpPath, State.PaperBmpPath);
    bmpFile = State.PaperBmpPath;
    // The preview's pixels moved with the file; it follows them so it can be drawn and set again.
    if (State.PreviewPaper.BMP == State.InstallBmpPath) State.PreviewPaper.BMP = State.PaperBmpPath;
  }
  State.DefaultPaper.BMP = bmpFile;
  State.DefaultPaper.Stretch = false;  // a stretched picture is stored at screen size
  page.SaveSettings();
  {
    DesktopKeyScope key;
    SetWallpaperValue(bmpFile);
  }
  ForgetDesktopSnapshot();
}

void RestoreDefault(PreviewPage& page) {
  std::string bmpFile;
  GiveBackDefault(page, bmpFile);
  if (page.TimerEnabled()) page.GoButtonClick();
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
