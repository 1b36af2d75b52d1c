// The Preview page's picture area and installing: the window's side of preview and install.
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

#include "platform/display.h"
#include "app/main_form.h"
#include "app/spin_edit.h"
#include "app/thumbnail.h"
#include "engine/state.h"
#include "folder/selection.h"

namespace tavrel {

int TMainForm::MarginValue() const { return MarginSpin->Value(); }
int TMainForm::StretchAllowValue() const { return StretchAllowSpin->Value(); }

CheckState TMainForm::SmartStretch() const {
  switch (StretchBox->checkState()) {
    case Qt::Checked: return CheckState::Checked;
    case Qt::PartiallyChecked: return CheckState::Grayed;
    default: return CheckState::Unchecked;
  }
}

bool TMainForm::ViewAsPaper() const { return ViewAsPaperBox->isChecked(); }

void TMainForm::SetPreviewLabel(const std::string& text) { PreviewLabel->setText(Display(text)); }
void TMainForm::SetDimensionsLabel(const std::string& text) {
  DimensionsLabel->setText(QString::fromStdString(text));
}
std::string TMainForm::DimensionsText() const { return DimensionsLabel->text().toStdString(); }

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

QImage& TMainForm::ThumbnailCanvas() { return Thumbnail->Canvas(); }
QColor TMainForm::ThumbnailBrush() const { return ThumbFrame->Brush(); }
void TMainForm::ThumbnailChanged() { Thumbnail->update(); }
void TMainForm::SetInstalledLabel(const std::string& text) {
  installedLabel_ = text;
  InstalledLabel->setText(Display(text));
}

void TMainForm::SetTrayPicture(TrayPicture picture) {
  switch (picture) {
    case TrayPicture::Preview: SetTrayIcon(&PreviewIcon); break;
    case TrayPicture::System: SetTrayIcon(&SystemIcon); break;
    default: SetTrayIcon(nullptr); break;
  }
}

void TMainForm::PreviewFile(const std::string& fileName, TPaper& paper) {
  tavrel::PreviewFile(*this, fileName, paper);
}

void TMainForm::DrawThumbnail(const TPaper& paper) { tavrel::DrawThumbnail(*this, paper); }

void TMainForm::TileCenterStretchClick() {
  State.PreviewPaper.Tile = TileButton->isChecked();
  State.PreviewPaper.Stretch = StretchButton->isChecked();
  if (ViewAsPaperBox->isChecked()) DrawThumbnail(State.PreviewPaper);
}

void TMainForm::ViewAsPaperBoxClick() {
  // Loading the settings at start-up changes the box too; only a visible, active window redraws.
  if (isActiveWindow()) DrawThumbnail(State.PreviewPaper);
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

void TMainForm::SelectNextPaper() {
  tavrel::SelectNextPaper(*this, RandomizeBox->isChecked(), SubfoldersItem->isChecked());
}

void TMainForm::NextButtonClick() { SelectNextPaper(); }

void TMainForm::PreviousButtonClick() { PreviewPreviousPaper(*this); }

void TMainForm::InstallPaper(TPaper& paper, std::string& bmpFile) {
  tavrel::InstallPaper(*this, paper, bmpFile);
}

void TMainForm::InstallPreview() { tavrel::InstallPreview(*this); }

void TMainForm::InstallDefaultItemClick() { InstallAsDefault(*this, State.PreviewPaper); }

void TMainForm::RestoreButtonClick() { RestoreDefault(*this); }

bool TMainForm::IsPaperInstalled(const TPaper& paper) { return tavrel::IsPaperInstalled(paper); }

void TMainForm::DeleteTempFiles() { tavrel::DeleteTempFiles(); }

}  // namespace tavrel
