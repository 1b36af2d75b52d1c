#include "folder/open_dialog.h"

#include "app/display.h"
#include "folder/folder_choice.h"
#include "platform/files.h"

namespace tavrel {

namespace {

// The dialog's entries as Qt reads them: each description followed by its patterns in
// parentheses, which the dialog hides, so that the descriptions show exactly as they are.
QStringList NameFilters() {
  QStringList filters;
  for (const FileFilter& filter : ParseFileFilter(PictureFileFilter)) {
    QStringList patterns;
    for (const std::string& pattern : filter.Patterns) patterns << QString::fromStdString(pattern);
    filters << QString::fromStdString(filter.Description) + QStringLiteral(" (") +
                   patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
  }
  return filters;
}

}  // namespace

TOpenDialog::TOpenDialog(QWidget* owner) : QFileDialog(owner), FilterIndex(FirstFilterIndex) {
  setObjectName(QStringLiteral("OpenDialog"));
  // Qt's own dialog, the same on every desktop; modal to the main window only, so that the tray
  // icon and the timer keep working while it is open.
  setOption(QFileDialog::DontUseNativeDialog);
  setOption(QFileDialog::HideNameFilterDetails);
  setWindowModality(Qt::WindowModal);
  setAcceptMode(QFileDialog::AcceptOpen);
  // Any name may be typed; the picture need not exist.
  setFileMode(QFileDialog::AnyFile);
  setNameFilters(NameFilters());
}

bool TOpenDialog::Execute() {
  const QStringList filters = nameFilters();
  setDirectory(Display(InitialDir));
  if (FilterIndex >= 1 && FilterIndex <= filters.size()) selectNameFilter(filters[FilterIndex - 1]);
  selectFile(Display(FileName));
  if (exec() != QDialog::Accepted) return false;
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return false;
  FileName = FullPathName(QFile::encodeName(files.first()).toStdString());
  if (const int index = filters.indexOf(selectedNameFilter()); index >= 0) FilterIndex = index + 1;
  return true;
}

}  // namespace tavrel
