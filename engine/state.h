#pragma once
// The program's state, alive for the whole run and kept outside the window classes.
// A test starts from a fresh one with `State = TavrelState{}`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/image.h"
#include "engine/paper.h"
#include "jpegconv/convert.h"
#include "platform/desktop_store.h"
#include "platform/services.h"

namespace tavrel {

struct TavrelState {
  // The working folder and the three working bitmaps in it.
  std::string DataDir;
  std::string InstallBmpPath;  // DataDir + "/$Install.bmp"
  std::string PreviewBmpPath;  // DataDir + "/$Preview.bmp"
  std::string PaperBmpPath;    // DataDir + "/Tavrel.bmp"

  std::string PaperFolder;
  std::int32_t PaperIndex = 0;

  TPaper DefaultPaper;
  TPaper PreviewPaper;
  TPaper PreviousPaper;
  std::string InstalledFile;
  bool HasWallpaperStyle = false;
  // Whether the desktop's refusal of a wallpaper has been reported in this run (once is enough).
  bool WallpaperRefusalReported = false;
  // The JPEG conversions' command line and what they keep from one to the next.
  ConversionRun Conversion;

  // The desktop key (engine/desktop.h): open between OpenDesktopKey and CloseDesktopKey. After
  // that its store stays as the key left it, for SetDeskWallpaper to read while the file has not
  // changed since.
  struct DesktopKeyState {
    std::unique_ptr<DesktopStore> Store;
    bool Open = false;
  } DesktopKey;
  // The user's new desktop state met at start-up, with the store's "Wallpaper" of that moment,
  // until the start-up check settles it.
  struct MetDesktopState {
    DesktopSnapshot State;
    std::string Paper;
  };
  std::optional<MetDesktopState> MetDesktop;
  // The desktop's pixels of PreviewPaper, drawn while its picture was converted, for the install
  // that follows the preview (PreviewInput::InstallNext), and for a stretched one its copy of the
  // screen's size, made meanwhile too; only for the placement they were made for.
  struct PreviewDraftState {
    std::unique_ptr<WallpaperDraft> Draft;
    std::unique_ptr<StretchedCopyRows> Copy;
    std::string Paper;
    bool Stretch = false;
  } PreviewDraft;
};

extern TavrelState State;

// Sets DataDir and the three working paths from a folder.
void SetWorkingPaths(TavrelState& state, const std::string& dataDir);

}  // namespace tavrel
