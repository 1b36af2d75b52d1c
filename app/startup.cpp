// The start-up sequence of the main window.
#include <QCheckBox>
#include <QLabel>

#include "app/error_box.h"
#include "app/main_form.h"
#include "app/restore_form.h"
#include "engine/desktop.h"
#include "engine/state.h"
#include "folder/folder_choice.h"
#include "platform/files.h"
#include "platform/services.h"

namespace tavrel {

void TMainForm::FormCreate() {
  try {
    try {
      AddTrayIcon();
    } catch (...) {
      BuildWindow();
      throw;
    }
    BuildWindow();

    // The paper that the desktop settings name now, once they have caught up with the desktop.
    FollowDesktopWallpaper();
    TPaper registry;
    OpenDesktopKey();
    GetWallpaperValue(registry.BMP);
    registry.Paper = registry.BMP;
    registry.Caption = FileNamePart(registry.Paper) + " (Default)";
    registry.Tile = GetTileWallpaper();
    std::string style = GetWallpaperStyleValue();
    State.HasWallpaperStyle = !style.empty();
    registry.Stretch = State.HasWallpaperStyle && style != "0";
    CloseDesktopKey();

    State.PaperIndex = 0;
    // A wallpaper that Tavrel's own data folder holds is Tavrel's picture of the desktop, not a
    // folder of the user's pictures; then the user's pictures folder is the first one.
    State.PaperFolder = FirstPictureFolder(registry.BMP, State.DataDir, Os().HomeDir(),
                                           FolderPart(Os().ConfigDir()));
    LoadSettings();
    DelayChange();
    SetFolderText(State.PaperFolder);

    // Same file, other tiling or stretching: ask whether the change is to be kept.
    const TPaper& stored = State.DefaultPaper;
    // A new state of the user's desktop becomes the snapshot unless the dialog keeps the old one.
    bool takeNewSnapshot = true;
    if (registry.BMP == stored.BMP &&
        (registry.Tile != stored.Tile || registry.Stretch != stored.Stretch)) {
      int answer;
      {
        TRestoreForm dialog(this);
        dialog.setWindowModality(Qt::WindowModal);
        // An exit asked for meanwhile ends the dialog unanswered, which counts as Cancel.
        answer = dialog.exec();
      }
      takeNewSnapshot = answer == TRestoreForm::ResultKeep;
      if (answer == TRestoreForm::ResultRestore) {
        registry = State.DefaultPaper;
        RestoreButtonClick();
      } else if (answer != TRestoreForm::ResultKeep) {
        registry = State.DefaultPaper;
      }
    }
    SettleDesktopSnapshot(takeNewSnapshot);
    // Another file, or changed flags that were kept: the desktop's wallpaper is the user's own.
    if (registry.BMP != State.DefaultPaper.BMP || registry.Tile != State.DefaultPaper.Tile ||
        (registry.Stretch != State.DefaultPaper.Stretch && State.HasWallpaperStyle)) {
      State.DefaultPaper = registry;
      SaveSettings();
    }

    SetInstalledLabel(ShortenCaption(FileNamePart(State.DefaultPaper.Paper)));
    State.InstalledFile = State.DefaultPaper.Paper;
    SetTrayTip(State.DefaultPaper.Caption);
    State.PreviewPaper = State.DefaultPaper;
    SelectNextPaper();
    if (AutoStartBox->isChecked()) InstallPreview();
    if (AutoTimerBox->isChecked()) GoButtonClick();
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

}  // namespace tavrel
