// Operations that the start-up sequence, the tray and the Preview page already call, whose work
// arrives with the change timer, the picture list, the folder choice and the shell actions.
// Each does nothing yet, so their callers keep their final shape.
#include "app/main_form.h"

namespace tavrel {

void TMainForm::DelayChange() {}
void TMainForm::GoButtonClick() {}
bool TMainForm::TimerEnabled() const { return false; }
void TMainForm::TimerTimer() {}

void TMainForm::SelectNextPaper() {}
void TMainForm::NextButtonClick() { SelectNextPaper(); }
void TMainForm::NextItemClick() {
  SelectNextPaper();
  InstallPreview();
}
void TMainForm::PreviousButtonClick() {}
void TMainForm::FolderComboChange() {}
void TMainForm::BrowseButtonClick() {}
void TMainForm::ChooseButtonClick() {}
void TMainForm::ChooseItemClick() {
  ChooseButtonClick();
  InstallPreview();
}
void TMainForm::OpenItemClick() {}
void TMainForm::ExploreItemClick() {}
void TMainForm::OpenPreviewItemClick() {}
void TMainForm::ThumbPopupPopup() {}

}  // namespace tavrel
