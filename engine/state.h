#pragma once
// The program's state, alive for the whole run and kept outside the window classes.
// A test starts from a fresh one with `State = TavrelState{}`.
#include <cstdint>
#include <string>

#include "engine/paper.h"
#include "jpegconv/convert.h"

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
};

extern TavrelState State;

// Sets DataDir and the three working paths from a folder.
void SetWorkingPaths(TavrelState& state, const std::string& dataDir);

}  // namespace tavrel
