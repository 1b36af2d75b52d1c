// The Preview page's picture area and installing: the window's side of preview and install. The
// engine works on values and returns what it did; here the window shows it, with the busy
// cursor and the tray icon's busy picture around the work.
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

#include "app/main_form.h"
#include "app/spin_edit.h"
#include "app/thumbnail.h"
#include "engine/install.h"
#include "engine/preview.h"
#include "engine/state.h"
#include "folder/selection.h"
#include "platform/display.h"
#include "platform/services.h"

namespace tavrel {

namespace {

// The busy cursor and the tray icon's busy picture while work runs, back on every way out.
class BusyFeedback {
 public:
  BusyFeedback(TMainForm& form, TMainForm::TrayPicture picture) : form_(form) {
    form_.SetTrayPicture(picture);
    Os().ShowCursor(ScreenCursor::HourGlass);
  }
  ~BusyFeedback() {
    Os().ShowCursor(ScreenCursor::Arrow);
    form_.SetTrayPicture(TMainForm::TrayPicture::Application);
  }
  BusyFeedback(const BusyFeedback&) = delete;
  BusyFeedback& operator=(const BusyFeedback&) = delete;

 private:
  TMainForm& form_;
};

}  // namespace

CheckState TMainForm::SmartStretch() const {
  switch (StretchBox->checkState()) {
    case Qt::Checked: return CheckState::Checked;
    case Qt::PartiallyChecked: return CheckState::Grayed;
    default: return CheckState::Unchecked;
  }
}

PreviewInput TMainForm::PreviewInputNow() const {
  PreviewInput input;
  input.Margin = MarginSpin->Value();
  input.StretchAllow = StretchAllowSpin->Value();
  input.SmartStretch = SmartStretch();
  input.ViewAsPaper = ViewAsPaperBox->isChecked();
  input.AllPictureTypes = AllPictureTypes();
  input.Screen = Os().PrimaryScreenSize();
  input.Canvas = Thumbnail->Canvas();
  input.Brush = ThumbFrame->Brush();
  return input;
}

void TMainForm::ShowPlacement(const TPaper& paper) {
  // Not the user's choice: nothing may take it for one.
  const QSignalBlocker tile(TileButton), center(CenterButton), stretch(StretchButton);
  if (paper.Stretch) {
    StretchButton->setChecked(true);
  } else if (paper.Tile) {
    TileButton->setChecked(true);
  } else {
    CenterButton->setChecked(true);
  }
}

void TMainForm::SetInstalledLabel(const std::string& text) {
  InstalledLabel->setText(Display(text));
}

void TMainForm::SetTrayPicture(TrayPicture picture) {
  switch (picture) {
    case TrayPicture::Preview: SetTrayIcon(&PreviewIcon); break;
    case TrayPicture::System: SetTrayIcon(&SystemIcon); break;
    default: SetTrayIcon(nullptr); break;
  }
}

void TMainForm::ShowPreview(const PreviewResult& result) {
  if (result.Reached == PreviewResult::Step::None) return;
  PreviewLabel->setText(Display(result.PreviewLabel));
  DimensionsLabel->setText(QString::fromStdString(result.DimensionsLabel));
  ShowPlacement(result.Placement);
  if (result.Reached == PreviewResult::Step::Drawn) Thumbnail->Canvas() = result.Canvas;
  Thumbnail->update();
}

void TMainForm::PreviewFile(const std::string& fileName, TPaper& paper, bool installNext) {
  const BusyFeedback busy(*this, TrayPicture::Preview);
  PreviewInput input = PreviewInputNow();
  input.InstallNext = installNext;
  const PreviewResult result = tavrel::PreviewFile(input, fileName);
  ShowPreview(result);
  paper = result.Paper;
}

void TMainForm::DrawPreviewPaper() {
  DrawThumbnail(Thumbnail->Canvas(), ThumbFrame->Brush(), Os().PrimaryScreenSize(),
                ViewAsPaperBox->isChecked(), State.PreviewPaper);
  Thumbnail->update();
}

void TMainForm::TileCenterStretchClick() {
  State.PreviewPaper.Tile = TileButton->isChecked();
  State.PreviewPaper.Stretch = StretchButton->isChecked();
  if (ViewAsPaperBox->isChecked()) DrawPreviewPaper();
}

void TMainForm::ViewAsPaperBoxClick() {
  // Loading the settings at start-up changes the box too; only a visible, active window redraws.
  if (isActiveWindow()) DrawPreviewPaper();
}

void TMainForm::ViewAsPaperItemClick() { ViewAsPaperBox->toggle(); }

void TMainForm::ReloadItemClick() {
  TPaper paper;
  PreviewFile(State.PreviewPaper.Paper, paper);
}

void TMainForm::ViewDefaultItemClick() {
  TPaper paper;
  PreviewFile(State.DefaultPaper.Paper, paper);
}

void TMainForm::SelectNextPaper(bool installNext) {
  try {
    std::string path;
    if (!ChooseNextPaper(RandomizeBox->isChecked(), path,
                         {AllPictureTypes(), SubfoldersItem->isChecked()}))
      return;
    TPaper paper;
    PreviewFile(path, paper, installNext);
  } catch (...) {
    // A selection that fails says nothing; the index stays as far as it got.
  }
}

void TMainForm::NextButtonClick() { SelectNextPaper(); }

void TMainForm::PreviousButtonClick() {
  TPaper paper;
  PreviewFile(State.PreviousPaper.Paper, paper);
}

void TMainForm::ShowInstalled(const InstallResult& result) {
  if (result.Labelled) {
    SetInstalledLabel(result.InstalledLabel);
    SetTrayTip(result.TrayTip);
  }
  result.RaiseError();
}

void TMainForm::InstallPreview() {
  const BusyFeedback busy(*this, TrayPicture::System);
  ShowInstalled(tavrel::InstallPreview(Os().PrimaryScreenSize()));
}

void TMainForm::InstallDefaultItemClick() {
  const InstallResult result = InstallAsDefault(State.PreviewPaper, Os().PrimaryScreenSize());
  ShowInstalled(result);
  SaveSettings();
  NameDefaultInStore(result.BmpFile);
}

void TMainForm::GiveBackDefault() { ShowInstalled(tavrel::GiveBackDefault(Os().PrimaryScreenSize())); }

void TMainForm::RestoreButtonClick() {
  GiveBackDefault();
  if (TimerEnabled()) GoButtonClick();
}

}  // namespace tavrel
