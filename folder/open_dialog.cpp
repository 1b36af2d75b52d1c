#include "folder/open_dialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QStyle>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <utility>

#include "platform/display.h"
#include "folder/folder_choice.h"
#include "folder/selection.h"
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

// Qt's dialog works in text: a folder whose name is not UTF-8 cannot be shown, so it starts in
// the nearest folder above that can be (at the latest the root).
std::string ShownFolder(std::string folder) {
  while (folder.size() > 1 && (!IsUtf8(folder) || !IsDirectory(folder))) folder = FolderPart(folder);
  return folder.empty() ? "/" : folder;
}

// Widens the detail view's columns Size, Type and Date Modified to what they show, and the
// dialog to hold them beside the name column, so that nothing is cut off at the first opening.
// Columns the user made wider (Qt keeps them from one use to the next) stay as they are.
void MakeColumnsReadable(QFileDialog& dialog) {
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!tree) return;
  QHeaderView* header = tree->header();
  const QFontMetrics cells = tree->fontMetrics(), titles = header->fontMetrics();
  const QMimeDatabase types;
  const QStringList samples[] = {
      {QLocale::system().formattedDataSize(1023 * 1024 + 1000)},
      {types.mimeTypeForName(QStringLiteral("image/bmp")).comment(),
       types.mimeTypeForName(QStringLiteral("image/jpeg")).comment(),
       types.mimeTypeForName(QStringLiteral("inode/directory")).comment()},
      {QLocale::system().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)),
                                  QLocale::ShortFormat)},
  };
  const int padding = 2 * cells.horizontalAdvance(QLatin1Char('M'));
  for (int column = 1; column <= 3 && column < header->count(); ++column) {
    int wanted = titles.horizontalAdvance(
                     tree->model()->headerData(column, Qt::Horizontal).toString()) + padding;
    for (const QString& text : samples[column - 1])
      wanted = std::max(wanted, cells.horizontalAdvance(text) + padding);
    if (header->sectionSize(column) < wanted) header->resizeSection(column, wanted);
  }
  int columns = 0;
  for (int column = 0; column < header->count(); ++column) {
    if (!header->isSectionHidden(column)) columns += header->sectionSize(column);
  }
  // Room for a scroll bar too, should the folder need one.
  const int missing = columns - tree->viewport()->width() +
                      (tree->verticalScrollBar()->isVisible()
                           ? 0
                           : tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree));
  if (missing > 0) dialog.resize(dialog.width() + missing, dialog.height());
}

// Fitted when it is first shown, once the layout has given the view its width, and before the
// window appears on the screen.
class PictureFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    if (std::exchange(fitted_, true)) return;
    MakeColumnsReadable(*this);
  }

 private:
  bool fitted_ = false;
};

}  // namespace

TOpenDialog::TOpenDialog() : FilterIndex(FirstFilterIndex) {}

bool TOpenDialog::Execute(QWidget* owner) {
  PictureFileDialog dialog(owner);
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
  dialog.setDirectory(Display(ShownFolder(InitialDir)));
  const std::string remembered = FileName.empty() ? std::string() : FolderPart(FileName);
  if (!FileName.empty() && IsUtf8(FileName) && ShownFolder(remembered) == remembered) {
    dialog.selectFile(Display(FileName));
  } else if (!FileName.empty()) {
    dialog.setDirectory(Display(ShownFolder(remembered)));
  }

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  std::string chosen = QFile::encodeName(files.first()).toStdString();
  // Qt reads double quotes in the name field as a list of quoted names ("a.jpg" "b.jpg"); with
  // one file to choose, a name holding quotes that names a file is that file, taken whole.
  if (const auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      name && name->text().contains(QLatin1Char('"'))) {
    const std::string whole = QFile::encodeName(dialog.directory().absoluteFilePath(name->text()))
                                  .toStdString();
    if (FileExists(whole)) chosen = whole;
  }
  FileName = FullPathName(chosen);
  // The dialog names its filter by the text it shows, the description.
  const QString filter = dialog.selectedNameFilter();
  for (qsizetype i = 0; i < filters.size(); ++i) {
    if (filters[i] == filter || filters[i].startsWith(filter + QStringLiteral(" (")))
      FilterIndex = static_cast<int>(i) + 1;
  }
  return true;
}

}  // namespace tavrel
