// Operations that the start-up sequence, the tray and the Preview page already call, whose work
// arrives with the change timer and the picture list.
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

}  // namespace tavrel
