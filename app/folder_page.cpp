// The window's side of choosing the picture folder, "Choose..." and the shell actions: the
// folder box and its history, the folder chooser, the open dialog and the two context menus.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>

#include "app/error_box.h"
#include "app/exit.h"
#include "app/main_form.h"
#include "engine/state.h"
#include "folder/browse_form.h"
#include "folder/captions.h"
#include "folder/folder_choice.h"
#include "folder/open_dialog.h"
#include "folder/shell_actions.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/services.h"

namespace tavrel {

void TMainForm::FolderComboChange() {
  try {
    const std::string folder = FolderFromText(FolderText(), Os().HomeDir());
    // A folder whose name the settings file cannot hold (a line break in it) would make every
    // save fail, the one at exit too; it is not taken.
    if (!IsDirectory(folder) || !ProfileCanHold(folder) || folder == State.PaperFolder) return;
    State.PaperFolder = folder;
    State.PaperIndex = -1;
    SelectNextPaper();
    std::vector<std::string> history = FolderHistory();
    const int found = AcceptIntoHistory(history, folder);
    SetFolderHistory(history);
    if (found >= 0) {
      // The entry's own text shows in the box: a typed "~" or relative text gives way to it.
      QSignalBlocker block(FolderCombo);
      FolderCombo->setCurrentIndex(0);
      if (folderText_ != history.front()) SetFolderText(history.front());
    }
  } catch (...) {
    // A folder that cannot be taken changes nothing more; the user goes on typing.
  }
}

void TMainForm::FolderItemClick(QAction* item) {
  SetFolderText(item->data().toByteArray().toStdString());
  FolderComboChange();
}

void TMainForm::BrowseButtonClick() {
  std::string start = FullPathName(State.PaperFolder);
  if (!IsDirectory(start)) start = Os().HomeDir();
  TBrowseForm form(this, start, VolumeList(Os().HomeDir(), Os().MountedVolumes()),
                   AllPictureTypes());
  if (form.exec() != QDialog::Accepted) return;
  SetFolderText(form.SelectedDirectory);
  FolderComboChange();
}

void TMainForm::PictureOptionItemClick() {
  // The same folder, another list: its first picture (or a random one) is previewed at once.
  State.PaperIndex = -1;
  SelectNextPaper();
}

bool TMainForm::AllPictureTypes() const { return AllTypesItem->isChecked(); }

void TMainForm::ChooseButtonClick() {
  OpenDialog->InitialDir = State.PaperFolder;
  OpenDialog->AllTypes = AllPictureTypes();
  if (!OpenDialog->Execute(this)) return;
  TPaper paper;
  PreviewFile(OpenDialog->FileName, paper);
}

void TMainForm::ChooseItemClick() {
  ChooseButtonClick();
  // An exit asked for while the dialog was open ended it; nothing is installed on the way out.
  if (RequestedExit() != ExitCause::None) return;
  InstallPreview();
}

void TMainForm::OpenItemClick() { OpenFolderInShell(FolderText()); }

void TMainForm::ExploreItemClick() { ExploreFolderInShell(FolderText()); }

void TMainForm::OpenPreviewItemClick() { OpenFileInShell(State.PreviewPaper.Paper); }

void TMainForm::ThumbPopupPopup() {
  ViewAsPaperItem->setChecked(ViewAsPaperBox->isChecked());
  // The folder entries of the last opening go; the fixed items end with N3.
  QList<QAction*> items = ThumbPopup->actions();
  while (!items.isEmpty() && items.last() != N3) {
    QAction* entry = items.takeLast();
    ThumbPopup->removeAction(entry);
    delete entry;
  }
  const std::vector<std::string> history = FolderHistory();
  for (std::size_t i = 0; i < history.size(); ++i) {
    QAction* entry = ThumbPopup->addAction(CaptionText(history[i]));
    entry->setData(QByteArray::fromStdString(history[i]));
    if (i == 0) {
      entry->setCheckable(true);
      entry->setChecked(true);
    }
    connect(entry, &QAction::triggered, this,
            [this, entry] { RunHandler([&] { FolderItemClick(entry); }); });
  }
}

}  // namespace tavrel
