#pragma once
// Installing wallpapers and giving the user's own back. These operations take the screen as a
// value and return what they did; the window shows the texts they return.
#include <exception>
#include <memory>
#include <string>

#include "engine/image.h"
#include "engine/paper.h"
#include "platform/services.h"

namespace tavrel {

// What an install did, as far as it got.
struct InstallResult {
  // Whether the paper's texts are to show: the install got past setting them and the desktop did
  // not refuse the paper (a refusal puts the old ones back).
  bool Labelled = false;
  std::string InstalledLabel;  // the "Current wallpaper:" label
  std::string TrayTip;
  std::string BmpFile;  // the file handed to the desktop
  // The failure that ended the install, to be raised once the texts show; none on success.
  std::exception_ptr Error;

  // Raises Error, if any.
  void RaiseError() const {
    if (Error) std::rethrow_exception(Error);
  }
};

// Makes the paper the desktop wallpaper: the installed file, the store's placement values, the
// bitmap handed over. Never throws: a failure comes back in Error.
InstallResult InstallPaper(TPaper& Paper, ScreenSize Screen);
// Chooses the bitmap to hand over: a stretched screen-size copy in Target, a converted picture
// moved into Target, or the picture itself.
// Copy: the stretched copy made from the preview's rows, used for Target when it is whole.
void PrepareBmp(TPaper& Paper, const std::string& Target, std::string& BmpFile, ScreenSize Screen,
                std::unique_ptr<StretchedCopyRows> Copy = nullptr);
// Installs PreviewPaper.
InstallResult InstallPreview(ScreenSize Screen);
// Installs the paper and makes it DefaultPaper, its bitmap kept as "Tavrel.bmp" when it was a
// working file. The settings are to be saved next, then NameDefaultInStore.
InstallResult InstallAsDefault(TPaper& Paper, ScreenSize Screen);
// The store names the new default's bitmap; the desktop snapshot of the old default is dropped.
void NameDefaultInStore(const std::string& BmpFile);
// Gives the user's own wallpaper (DefaultPaper) back: the desktop's own state comes back whole
// from the desktop snapshot while DefaultPaper is still the paper it was taken with; otherwise,
// or when the desktop refuses the snapshot, DefaultPaper is installed as any other paper.
InstallResult GiveBackDefault(ScreenSize Screen);
// Whether the paper is the one installed now, with the tiling the desktop has now.
bool IsPaperInstalled(const TPaper& Paper);
// Deletes the working bitmaps, and "Tavrel.bmp" unless the desktop names it.
void DeleteTempFiles();

}  // namespace tavrel
