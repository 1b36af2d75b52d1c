// Operations that the Preview page, the Settings page and the tray already call, whose work
// arrives with the folder choice and the shell actions.
// Each does nothing yet, so their callers keep their final shape.
#include "app/main_form.h"

namespace tavrel {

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
