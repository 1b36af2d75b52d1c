/*
 * Lets the user pick a wallpaper folder in a window-modal dialog. A move, from the drive box or an
 * activated list entry, goes through SetDirectory, which rebuilds the folder list and emits
 * Changed; the form then refills the picture list, matches the drive box to the folder and renames
 * the Select button. SelectedDirectory is written only when Select is clicked, so cancelling
 * leaves it untouched. Paths travel as bytes in item data, apart from the texts shown.
 */
#include "folder/browse_form.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

#include "folder/captions.h"
#include "folder/folder_choice.h"
#include "folder/selection.h"
#include "platform/files.h"
#include "platform/x11/x11_window.h"

namespace tavrel {

namespace {

// Each directory entry carries its full path as bytes and its depth, 0 for the root.
constexpr int PathRole = Qt::UserRole;
constexpr int LevelRole = Qt::UserRole + 1;
constexpr int IndentPerLevel = 10;

// Entries of the directory list stand indented by their depth in the path.
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem shifted = option;
    shifted.rect.adjust(index.data(LevelRole).toInt() * IndentPerLevel, 0, 0, 0);
    QStyledItemDelegate::paint(painter, shifted, index);
  }
  // Widened by the indent that paint applies, or the names of deep entries would lack room; level
  // 3 adds 30 pixels.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QStyledItemDelegate::sizeHint(option, index) +
           QSize(index.data(LevelRole).toInt() * IndentPerLevel, 0);
  }
};

// Empty parts are dropped: "//home/user/" gives "home" and "user", and "/" gives none.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Child(const std::string& folder, const std::string& name) {
  // The root already ends in a slash, so its child would otherwise become "//home".
  return (folder == "/" ? "" : folder) + "/" + name;
}

bool NotHidden(std::string_view name) { return !name.starts_with('.'); }

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new IndentDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { SetDirectory(EntryPath(item)); });
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  // Enter is used up here; passed on, it could reach the dialog and press the default Select
  // button.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
    SetDirectory(EntryPath(currentItem()));
    return;
  }
  QListWidget::keyPressEvent(event);
}

std::string TDirectoryListBox::EntryPath(const QListWidgetItem* item) {
  return item->data(PathRole).toByteArray().toStdString();
}

void TDirectoryListBox::SetDirectory(const std::string& directory) {
  const std::vector<std::string> parts = Components(directory);
  // clear() deletes the items, so the callers hand over a copy of an entry's path.
  clear();
  auto add = [this](const std::string& name, const std::string& path, int level, bool open) {
    auto* item = new QListWidgetItem(
        style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon),
        Display(name), this);
    item->setData(PathRole, QByteArray::fromStdString(path));
    item->setData(LevelRole, level);
    return item;
  };
  // For "/home/user" this lists "/" at level 0, "home" at 1 and "user" at 2; subfolders follow at
  // level 3.
  std::string path = "/";
  QListWidgetItem* current = add("/", path, 0, true);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    path = Child(path, parts[i]);
    current = add(parts[i], path, static_cast<int>(i) + 1, true);
  }
  directory_ = path;
  std::vector<std::string> subfolders;
  ListFolders(directory_, NotHidden, subfolders);
  std::sort(subfolders.begin(), subfolders.end(), PictureNameLess);
  for (const std::string& name : subfolders)
    add(name, Child(directory_, name), static_cast<int>(parts.size()) + 1, false);
  // The open folder, not a subfolder, is selected; Changed comes last so that its receivers find
  // list and path complete.
  setCurrentItem(current);
  emit Changed();
}

TBrowseForm::TBrowseForm(QWidget* owner, const std::string& startDirectory,
                         const std::vector<std::string>& volumes, bool allTypes)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      allTypes_(allTypes) {
  setObjectName(QStringLiteral("BrowseForm"));
  setWindowTitle(QStringLiteral("Choose Wallpaper Directory"));
  // Modal to the main window only: the tray icon and the timer keep working meanwhile.
  setWindowModality(Qt::WindowModal);
  setFixedSize(350, 240);

  DriveComboBox = new QComboBox(this);
  DriveComboBox->setObjectName(QStringLiteral("DriveComboBox"));
  for (const std::string& volume : volumes)
    DriveComboBox->addItem(Display(volume), QByteArray::fromStdString(volume));
  DriveComboBox->setGeometry(5, 5, 340, DriveComboBox->sizeHint().height());

  DirectoryListBox = new TDirectoryListBox(this);
  DirectoryListBox->setObjectName(QStringLiteral("DirectoryListBox"));
  DirectoryListBox->setGeometry(4, 32, 201, 164);

  FileListBox1 = new QListWidget(this);
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  FileListBox1->setGeometry(208, 32, 137, 165);
  FileListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Keyboard focus passes this list by: it shows the folder's pictures, and no choice is read from
  // it.
  FileListBox1->setFocusPolicy(Qt::NoFocus);
  QPalette grey = FileListBox1->palette();
  grey.setColor(QPalette::Text, Qt::gray);
  FileListBox1->setPalette(grey);

  SelectButton = new QPushButton(QStringLiteral("Select"), this);
  SelectButton->setObjectName(QStringLiteral("SelectButton"));
  SelectButton->setGeometry(5, 203, 232, 30);
  SelectButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setGeometry(243, 203, 102, 30);

  // Changed is not connected yet, so the picture list is filled by hand here and the caption by
  // FormCreate below.
  DirectoryListBox->SetDirectory(startDirectory);
  ShowDirectoryContents();
  // activated answers only the user's choice, so setCurrentIndex in ShowDirectoryContents does not
  // lead back into SetDirectory.
  connect(DriveComboBox, &QComboBox::activated, this, [this](int index) {
    DirectoryListBox->SetDirectory(DriveComboBox->itemData(index).toByteArray().toStdString());
  });
  connect(DirectoryListBox, &TDirectoryListBox::Changed, this, [this] {
    ShowDirectoryContents();
    DirectoryListBoxChange();
  });
  // The folder is stored before accept() ends the dialog, so it is there for code acting on
  // acceptance.
  connect(SelectButton, &QPushButton::clicked, this, [this] {
    SelectButtonClick();
    accept();
  });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  move(253, 196);
  FormCreate();
}

void TBrowseForm::showEvent(QShowEvent* event) {
  // In the constructor the dialog has no native window yet and windowHandle() would be null.
  AskForTitleBar(windowHandle(), TitleBar::NoButtons);
  QDialog::showEvent(event);
  SelectButton->setFocus();
}

void TBrowseForm::FormCreate() { DirectoryListBoxChange(); }

void TBrowseForm::DirectoryListBoxChange() {
  SelectButton->setText(CaptionText(SelectCaption(DirectoryListBox->Directory())));
}

void TBrowseForm::SelectButtonClick() { SelectedDirectory = DirectoryListBox->Directory(); }

void TBrowseForm::ShowDirectoryContents() {
  const std::string& directory = DirectoryListBox->Directory();
  FileListBox1->clear();
  std::vector<std::string> pictures;
  ListPictures(directory, pictures, {allTypes_, false});
  for (const std::string& name : pictures) FileListBox1->addItem(Display(name));
  // Read back in the combo box's order, so that the index from VolumeOf is also the row to select;
  // without volumes nothing is selected.
  std::vector<std::string> volumes;
  for (int i = 0; i < DriveComboBox->count(); ++i)
    volumes.push_back(DriveComboBox->itemData(i).toByteArray().toStdString());
  if (!volumes.empty()) DriveComboBox->setCurrentIndex(static_cast<int>(VolumeOf(volumes, directory)));
}

}  // namespace tavrel
