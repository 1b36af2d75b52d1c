#include "folder/open_dialog.h"

#include <QFileDialog>

#include "app/display.h"
#include "folder/folder_choice.h"
#include "platform/files.h"

namespace tavrel {

namespace {

// The dialog's entries as Qt reads them: each description followed by its patterns in
// parentheses, which the dialog hides, so that the descriptions show exactly as they are.
QStringList NameFilters(bool allTypes) {
  QStringList filters;
  for (const FileFilter& filter :
       ParseFileFilter(allTypes ? AllPicturesFileFilter : PictureFileFilter)) {
    QStringList patterns;
    for (const std::string& pattern : filter.Patterns) patterns << QString::fromStdString(pattern);
    filters << QString::fromStdString(filter.Description) + QStringLiteral(" (") +
                   patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
  }
  return filters;
}

}  // namespace

TOpenDialog::TOpenDialog() : FilterIndex(FirstFilterIndex) {}

bool TOpenDialog::Execute(QWidget* owner) {
  QFileDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  // Qt's own dialog, the same on every desktop; modal to the main window only, so that the tray
  // icon and the timer keep working while it is open.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Any name may be typed; the picture need not exist.
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = NameFilters(AllTypes);
  dialog.setNameFilters(filters);
  if (FilterIndex >= 1 && FilterIndex <= filters.size())
    dialog.selectNameFilter(filters[FilterIndex - 1]);
  dialog.setDirectory(Display(InitialDir));
  if (!FileName.empty()) dialog.selectFile(Display(FileName));

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  FileName = FullPathName(QFile::encodeName(files.first()).toStdString());
  // The dialog names its filter by the text it shows, the description.
  const QString chosen = dialog.selectedNameFilter();
  for (qsizetype i = 0; i < filters.size(); ++i) {
    if (filters[i] == chosen || filters[i].startsWith(chosen + QStringLiteral(" (")))
      FilterIndex = static_cast<int>(i) + 1;
  }
  return true;
}

}  // namespace tavrel
